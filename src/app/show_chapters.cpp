#include "app/show_chapters.h"

#include "driver/running_order.h"

std::vector<ShowChapter> RunningOrderChapters() {
    // The music starts at 0 on the show clock: nothing before it takes show-clock time on the
    // virtual clock of --start and ?at=.
    std::vector<ShowChapter> chapters;
    for (const RunningOrderPart& part : kShowParts) {
        chapters.push_back({part.name, uint64_t{part.startSeconds} * 1000000});
    }
    return chapters;
}
