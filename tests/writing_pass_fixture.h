// Shared by the writing pass tests: a record's field as text, and a board
// for whole runs with the label file they leave.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "labels/label_file.h"

// A fixed field of a record up to its NUL.
static inline std::string Text(const char *field, size_t width)
{
    return std::string(field, strnlen(field, width));
}

class WritingRun : public ::testing::Test {
protected:
    Board board;

    void SetUp() override { board.WriteDefaultConfig(); }

    std::vector<LabelRecord> NewSys() const { return ReadRecords(board.OnC("BBS/YAPPLBL.SYS")); }
};
