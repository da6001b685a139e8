#pragma once

// A command from a menu or shortcut for the local library screen, which takes
// it from the library's mailbox and runs the matching action.
enum class LocalMenuCommand { openFiles, openAny, openUrl, addFolder };
