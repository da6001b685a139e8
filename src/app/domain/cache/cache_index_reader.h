#pragma once
#include "domain/cache/cache_entry.h"
#include "platform/json.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

#include <optional>

// Reads the audio cache's index.json in one pass, straight into entries,
// without building a JSON tree (an index may hold tens of thousands of
// entries and is read at every start). It accepts exactly what the generic
// JSON reader followed by CacheEntry::fromJson accepts and gives the same
// values; when the text is not a well-formed JSON document it says so and the
// caller falls back to the slower reader that salvages what it can.
class CacheIndexReader {
public:
    struct Header {
        // The values as found (a number, or null for anything else); none when absent.
        std::optional<JsonValue> budgetBytes;
        std::optional<JsonValue> hits;
        std::optional<JsonValue> misses;
        // Whether "entries" was there as a list.
        bool entriesListed = false;
    };
    // Called for each element of "entries" in order: the entry, or none when
    // the element is not a map or has a value of the wrong type; and the
    // entry's text when it is exactly what writing the entry gives (key
    // order, no spaces, plain values), else an empty view.
    using Sink = std::function<void(std::optional<CacheEntry> entry, QByteArrayView text)>;

    // False when the text is not a well-formed JSON document; what the sink
    // was given before the fault is then to be dropped.
    static bool read(const char *begin, const char *end, Header &header, const Sink &sink);
};
