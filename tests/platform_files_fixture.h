// Shared by the file tests: a board with C:\FILES, and records whose bytes
// tell where they stand.
#pragma once
#include "platform_support.h"

#include <string>

class FileTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        MakeDirs("drive_c/FILES");
    }
};

// 128-byte records whose bytes tell their record number and position.
static inline std::string MakeRecords(int count)
{
    std::string bytes;
    for (int r = 0; r < count; r++)
        for (int i = 0; i < 128; i++)
            bytes.push_back((char)((r * 7 + i) & 0xFF));
    return bytes;
}
