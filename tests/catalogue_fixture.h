// What the catalogue tests share: the label file and its old copy, the
// time zone of a run's child, and the rows of the panel and the lines on
// standard error that a run is compared with.
#pragma once
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "board_fixture.h"

const std::string SYS = "BBS/YAPPLBL.SYS";
const std::string OLD = "BBS/YAPPLBL.OLD";

// ---- Rows of the panel -------------------------------------------------------------

const std::string BAR = "\xB3";

inline std::string Overlay(std::string row, int column, const std::string &text)
{
    row.replace((size_t)column - 1, text.size(), text);
    return row;
}

// Row 23 of the panel with `message` written over `before`.
inline std::string StatusRow(const std::string &before, const std::string &message)
{
    std::string row = BAR + " Status:" + std::string(69, ' ') + BAR + " ";
    return Overlay(Overlay(row, 11, before), 11, message);
}

// Row 20 of the panel with `message` written over `before`.
inline std::string MessageRow(const std::string &before, const std::string &message)
{
    std::string row = BAR + " Messages :" + std::string(66, ' ') + BAR + " ";
    return Overlay(Overlay(row, 14, before), 14, message);
}

inline std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

inline bool StartsWith(const std::string &text, const std::string &start)
{
    return text.compare(0, start.size(), start) == 0;
}

inline bool EndsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
