// clm-bench-bare-mpv URL: plays URL again and again through libmpv with the
// null audio and video outputs and the options the app's engine uses, and
// does nothing else. The floor the app's CPU while playing is set against.
#include <mpv/client.h>

#include <clocale>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: clm-bench-bare-mpv URL\n");
        return 2;
    }
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle *mpv = mpv_create();
    if (!mpv)
        return 1;
    const char *options[][2] = {
        {"config", "no"},       {"load-scripts", "no"},  {"ytdl", "no"},          {"input-default-bindings", "no"},
        {"terminal", "no"},     {"idle", "yes"},         {"vid", "no"},           {"audio-display", "no"},
        {"vo", "null"},         {"ao", "null"},          {"loop-file", "inf"},    {"osc", "no"},
        {"load-stats-overlay", "no"}, {"load-osd-console", "no"}, {"load-auto-profiles", "no"},
    };
    for (const auto &option : options)
        mpv_set_option_string(mpv, option[0], option[1]); // switches an older mpv lacks are skipped
    if (mpv_initialize(mpv) < 0)
        return 1;
    const char *load[] = {"loadfile", argv[1], nullptr};
    if (mpv_command(mpv, load) < 0)
        return 1;
    for (;;) {
        mpv_event *event = mpv_wait_event(mpv, -1);
        if (event->event_id == MPV_EVENT_SHUTDOWN)
            break;
        if (event->event_id == MPV_EVENT_PLAYBACK_RESTART) {
            std::printf("playing\n");
            std::fflush(stdout);
        }
    }
    mpv_terminate_destroy(mpv);
    return 0;
}
