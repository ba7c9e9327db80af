// KORVANT.DTP: the input is the template file, loaded through
// LoadDirTemplate in a scratch home, then two directory headers written
// with it, one with short fields and one with fields longer than theirs.
//
// Checked against a reading of the template as the index defines it: DOS
// text, lines of at most 255 characters (the rest of a longer line is the
// next line), the first ten used; the last line holding "$label40$" takes
// the description and the last one holding "$dir70$" (and not "$label40$")
// the drive and directory, each split at its first "$" with a field of 40
// or 70 characters or the rest of the line; an earlier line with the same
// placeholder gets a blank field; other lines go out as read. The header is
// "\n\n", the lines, "\n".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "index/dir_template.h"
#include "index/index_frame.h"
#include "runstate/configuration.h"

enum { TEMPLATE_INPUT_MAX = 16384 };

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    EnterScratchHome("dir_template");
    return 0;
}

static std::vector<std::string> LinesAsDefined(const uint8_t *data, size_t size)
{
    std::string text;
    for (size_t i = 0; i < size && data[i] != 0x1A; i++) {
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
            continue;
        text += (char)data[i];
    }
    std::vector<std::string> lines;
    size_t at = 0;
    while (lines.size() < TEMPLATE_LINES && at < text.size()) {
        size_t length = 0;
        while (length < TEMPLATE_LINE_SIZE - 1 && at + length < text.size() && text[at + length] != '\n')
            length++;
        if (length < TEMPLATE_LINE_SIZE - 1 && at + length < text.size())
            length++;
        std::string chunk = text.substr(at, length);
        at += length;
        lines.push_back(chunk.substr(0, strnlen(chunk.c_str(), chunk.size())));
    }
    return lines;
}

static std::string Padded(const std::string &text, size_t width)
{
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

static std::string HeaderAsDefined(const std::vector<std::string> &lines, const std::string &description,
                                   const std::string &drive, const std::string &directory)
{
    int labelLine = -1, dirLine = -1;
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].find("$label40$") != std::string::npos)
            labelLine = (int)i;
        else if (lines[i].find("$dir70$") != std::string::npos)
            dirLine = (int)i;
    }
    std::string out = "\n\n";
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &line = lines[i];
        bool isLabel = line.find("$label40$") != std::string::npos;
        bool isDir = !isLabel && line.find("$dir70$") != std::string::npos;
        if (!isLabel && !isDir) {
            out += line;
            continue;
        }
        size_t width = isLabel ? 40 : 70;
        size_t start = line.find('$');
        size_t after = start + width < line.size() ? start + width : line.size();
        std::string field;
        if ((int)i == labelLine)
            field = Padded(description, 40);
        else if ((int)i == dirLine)
            field = Padded(drive, 2) + Padded(directory, 68);
        else
            field = std::string(width, ' ');
        std::string rest = line.substr(after);
        out += line.substr(0, start) + field + rest.substr(0, rest.find('\n')) + "\n";
    }
    return out + "\n";
}

static void LoadTemplate(void *)
{
    LoadDirTemplate(TEMPLATE_NAME);
}

static void CheckHeader(const std::vector<std::string> &lines, const char *description, const char *drive,
                        const char *directory)
{
    char *written = nullptr;
    size_t length = 0;
    IndexStream = open_memstream(&written, &length);
    FUZZ_CHECK(IndexStream != nullptr, "no memory stream");
    WriteDirHeader(description, drive, directory);
    fclose(IndexStream);
    IndexStream = nullptr;
    std::string expected = HeaderAsDefined(lines, description, drive, directory);
    FUZZ_CHECK(expected == std::string(written, length),
               "header of %zu bytes, expected %zu:\n--- written\n%.*s\n--- expected\n%s", length, expected.size(),
               (int)length, written, expected.c_str());
    free(written);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > TEMPLATE_INPUT_MAX)
        return 0;
    WriteHostFile(TEMPLATE_NAME, data, size);
    int status = 0;
    bool completed = RunCaught(LoadTemplate, nullptr, &status);
    FUZZ_CHECK(completed, "loading the template stopped the run with status %d", status);

    std::vector<std::string> lines = LinesAsDefined(data, size);
    FUZZ_CHECK(DirTemplate.lineCount == (int)lines.size(), "%d lines loaded, %zu in the file",
               (int)DirTemplate.lineCount, lines.size());
    CheckHeader(lines, "Amateur radio software", "C:", "\\FILES\\HAM\\");
    CheckHeader(lines, "A description that is longer than its forty-character field",
                "C:", "\\FILES\\A DIRECTORY PATH THAT IS MUCH LONGER THAN THE SIXTY-EIGHT CHARACTERS OF ITS FIELD\\");
    return 0;
}
