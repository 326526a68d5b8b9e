#include "player/tracker_view.h"

#include <algorithm>

namespace tickplay {
namespace {

// The widths a cell narrows through: note, instrument, both commands; then one command; the
// instrument; the note alone.
constexpr size_t kCellWidths[] = {14, 10, 6, 3};
constexpr size_t kRowColumn = 3;  // ">07": the mark and the row
constexpr char kColumnSeparator = '|';
constexpr char kCurrentMark = '>';

// Attributes, only with colours.
constexpr const char* kReverse = "\033[7m";
constexpr const char* kDim = "\033[2m";
constexpr const char* kBold = "\033[1m";
constexpr const char* kPlain = "\033[0m";

std::string cellTextOfWidth(const ViewCell& cell, size_t width) {
    const std::string whole = cellText(cell);
    return whole.substr(0, width);
}

size_t lineWidth(size_t channels, size_t cellWidth) { return kRowColumn + channels * (1 + cellWidth); }

// The widest cell at which every channel fits, or the narrowest when none does.
size_t cellWidthFor(uint32_t channelCount, size_t room) {
    for (size_t width : kCellWidths)
        if (lineWidth(channelCount, width) <= room) return width;
    return kCellWidths[std::size(kCellWidths) - 1];
}

uint32_t channelsPerPage(uint32_t channelCount, size_t room) {
    const size_t width = cellWidthFor(channelCount, room);
    const size_t fit = room > kRowColumn ? (room - kRowColumn) / (1 + width) : 0;
    return static_cast<uint32_t>(std::clamp<size_t>(fit, 1, channelCount));
}

std::string heading(uint32_t channel, bool muted, size_t width, bool colour) {
    std::string label = std::to_string(channel + 1);
    if (muted && !colour) label += width >= 9 ? " muted" : "m";
    label.resize(width, ' ');
    return label;
}

}  // namespace

std::string cellText(const ViewCell& cell) {
    char text[kCellTextBytes];
    patternCellText(cell, text);
    return text;
}

uint32_t trackerPages(uint32_t channelCount, size_t room) {
    if (channelCount == 0) return 1;
    const uint32_t perPage = channelsPerPage(channelCount, room);
    return (channelCount + perPage - 1) / perPage;
}

std::vector<std::string> trackerLines(const CellSource& cells, const ViewFrame& frame, const ViewStyle& style) {
    const uint32_t channelCount = std::max<uint32_t>(frame.channelCount, 1);
    const size_t width = cellWidthFor(channelCount, style.room);
    const uint32_t perPage = channelsPerPage(channelCount, style.room);
    const uint32_t pages = (channelCount + perPage - 1) / perPage;
    const uint32_t first = style.page % pages * perPage;
    const uint32_t last = std::min(first + perPage, channelCount);  // one past
    const bool colour = style.colour;
    const auto isMuted = [&](uint32_t ch) { return (frame.muted >> ch & 1u) != 0; };

    std::vector<std::string> lines;
    const size_t shownRows = std::max<size_t>(style.lines, 2) - 1;
    // The heading: "row" over the row column (or the page, "2/3", when there are several).
    std::string head = pages > 1 ? std::to_string(style.page % pages + 1) + "/" + std::to_string(pages) : "row";
    head.resize(kRowColumn, ' ');
    if (colour) head = kBold + head;
    for (uint32_t ch = first; ch < last; ++ch) {
        head += kColumnSeparator;
        if (colour && isMuted(ch)) head += kDim;
        head += heading(ch, isMuted(ch), width, colour);
        if (colour && isMuted(ch)) head += std::string(kPlain) + kBold;
    }
    if (colour) head += kPlain;
    lines.push_back(head);

    // The rows around the current one, the current one in the middle (a line above it more
    // when the count is even); rows outside the track are blank lines.
    const int64_t top = int64_t{frame.row} - int64_t(shownRows / 2);
    for (size_t i = 0; i < shownRows; ++i) {
        const int64_t row = top + int64_t(i);
        if (row < 0 || row >= int64_t{frame.rowCount}) {
            lines.emplace_back();
            continue;
        }
        const bool current = row == int64_t{frame.row};
        std::string rowText = std::to_string(row);
        if (rowText.size() < 2) rowText.insert(0, 1, '0');
        std::string line = std::string(1, current ? kCurrentMark : ' ') + rowText;
        if (colour && current) line = kReverse + line;
        for (uint32_t ch = first; ch < last; ++ch) {
            ViewCell cell;
            if (!cells.cell(frame.position, static_cast<uint32_t>(row), ch, &cell)) cell = ViewCell{};
            line += kColumnSeparator;
            const bool dim = colour && isMuted(ch);
            if (dim) line += kDim;
            line += cellTextOfWidth(cell, width);
            if (dim) line += current ? std::string(kPlain) + kReverse : std::string(kPlain);
        }
        if (colour && current) line += kPlain;
        lines.push_back(line);
    }
    return lines;
}

}  // namespace tickplay
