// korvant-labels: the text form of a record (in this process), and the
// program itself run as a child on temporary boards: dump and build round
// trips, the refusals of build, import, drop, diff and the usage words. How
// it writes label files is in labeltool_writes_test.cpp.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "labeltool/label_store.h"
#include "labeltool/label_text.h"
#include "labeltool_child.h"

namespace {

// KORVANT_SOURCE_DIR has to be a string literal from the build, since it is joined to the path by
// literal concatenation. The tests read these two samples from the source tree and don't write to
// them.
const std::string SAMPLE_LABELS = KORVANT_SOURCE_DIR "/examples/board/drive_c/BBS/YAPPLBL.SYS";
const std::string SAMPLE_TEXT = KORVANT_SOURCE_DIR "/examples/board/drive_c/BBS/labels.txt";

// Unlike the fill constructor of std::string, this repeats a piece of several bytes, such as a box
// character in UTF-8: 39 of "░" make 117 bytes. Zero or fewer times gives an empty string.
std::string Repeat(const std::string &piece, int times)
{
    std::string out;
    for (int i = 0; i < times; i++)
        out += piece;
    return out;
}

// The line is built in a local buffer of LABEL_LINE_SIZE and copied into the returned string, so
// the result outlives the buffer. It carries no line end; the expected lines in the tests have
// none either.
std::string LineOf(const LabelRecord &record, bool raw)
{
    char line[LABEL_LINE_SIZE];
    FormatLabelLine(&record, raw, line);
    return line;
}

// ---- The text form of one record -----------------------------------------------

struct LineCase {
    const char *what;
    LabelRecord record;
    bool raw;
    // Used in both directions: the record must format to this line, and the line must parse back
    // to the record.
    std::string line;
};

TEST(LabelText, RecordsAreWrittenAsLinesOfFourColumns)
{
    // A backslash is doubled where it would otherwise read as the start of an escape. In
    // C:\x41\z\\Q that gives C:\\x41\\z\\\Q: of the last pair, the first stands before a backslash
    // and is doubled, the second stands before Q and is not. In raw form a backslash before a high
    // byte is doubled too, because that byte itself becomes \xHH. A closing \z in raw form marks a
    // field filled to its last byte with no NUL.
    const LineCase cases[] = {
        {"a file", RawRecord("C:\\FILES\\README.TXT", "About this file area", 826470000, 300), false,
         "C:\\FILES\\README.TXT\tAbout this file area\t1996-03-10T15:00:00Z\t300"},
        {"a directory description", RawRecord("C:\\FILES", "Main file area", 0, 0), false,
         "C:\\FILES\tMain file area\t1970-01-01T00:00:00Z\t0"},
        {"code page 437 as UTF-8", RawRecord("C:\\\x8ERGER\\\x94L.TXT", "\xC9\xCD\xBB \x9B \xE1", 1, 1), false,
         "C:\\ÄRGER\\öL.TXT\t╔═╗ ¢ ß\t1970-01-01T00:00:01Z\t1"},
        {"raw keeps high bytes as escapes", RawRecord("C:\\\x84.TXT", "\xFF", 1, 1), true,
         "C:\\\\\\x84.TXT\t\\xFF\t1970-01-01T00:00:01Z\t1"},
        {"tab, control bytes and DEL escaped", RawRecord("C:\\A.TXT", "a\tb\r\n\x1A\x7F", 1, 1), false,
         "C:\\A.TXT\ta\\x09b\\x0D\\x0A\\x1A\\x7F\t1970-01-01T00:00:01Z\t1"},
        {"a backslash before \\, x or z doubled", RawRecord("C:\\x41\\z\\\\Q", "\\z", 1, 1), false,
         "C:\\\\x41\\\\z\\\\\\Q\t\\\\z\t1970-01-01T00:00:01Z\t1"},
        {"a # that would start a comment", RawRecord("#C:\\A", "#", 1, 1), false,
         "\\x23C:\\A\t#\t1970-01-01T00:00:01Z\t1"},
        {"the bytes behind the NULs are not shown",
         RawRecord(std::string("C:\\A\0XY", 7), std::string("d\0t", 3), 1, 1), false,
         "C:\\A\td\t1970-01-01T00:00:01Z\t1"},
        {"raw keeps them", RawRecord(std::string("C:\\A\0XY", 7), std::string("d\0\0t", 4), 1, 1), true,
         "C:\\A\\x00XY\td\\x00\\x00t\t1970-01-01T00:00:01Z\t1"},
        {"no NUL: read up to the last byte, raw gives all and \\z",
         RawRecord(std::string(80, 'P'), std::string(40, 'L'), 1, 1), false,
         std::string(79, 'P') + "\t" + std::string(39, 'L') + "\t1970-01-01T00:00:01Z\t1"},
        {"raw, no NUL", RawRecord(std::string(80, 'P'), std::string(40, 'L'), 1, 1), true,
         std::string(80, 'P') + "\\z\t" + std::string(40, 'L') + "\\z\t1970-01-01T00:00:01Z\t1"},
        {"raw, no NUL, a backslash last", RawRecord(std::string(79, 'P') + "\\", "", 1, 1), true,
         std::string(79, 'P') + "\\\\\\z\t\t1970-01-01T00:00:01Z\t1"},
        {"stamps and sizes at the ends of 32 bits", RawRecord("C:\\A", "", INT32_MIN, INT32_MIN), false,
         "C:\\A\t\t1901-12-13T20:45:52Z\t-2147483648"},
        {"the last stamp", RawRecord("C:\\A", "", INT32_MAX, INT32_MAX), false,
         "C:\\A\t\t2038-01-19T03:14:07Z\t2147483647"},
        {"one second before 1970", RawRecord("C:\\A", "", -1, 5), false, "C:\\A\t\t1969-12-31T23:59:59Z\t5"},
        {"29 February", RawRecord("C:\\A", "", 951831900, 5), false, "C:\\A\t\t2000-02-29T13:45:00Z\t5"},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The record and raw flag of the case go through FormatLabelLine; the steps after this
        // feed the expected line, not the formatted one, to the parser, so each direction is
        // tested on its own.
        EXPECT_EQ(LineOf(c.record, c.raw), c.line);
        LabelRecord back;
        LineFaults faults;
        // A refused line ends the test here, since back would hold nothing worth comparing. The
        // first fault's reason is printed only if one was recorded.
        ASSERT_TRUE(ParseLabelLine(c.line.data(), c.line.size(), &back, &faults))
            << (faults.count > 0 ? faults.fault[0].reason : "");
        // A line read back gives the record, the bytes behind the NULs (and
        // the last byte of a field without NUL) only from the raw form.
        if (c.raw) {
            // All bytes of the record are compared, so padding and whatever stands behind a NUL
            // count as well.
            EXPECT_EQ(RecordBytes(back), RecordBytes(c.record));
        } else {
            // The expected record is rebuilt from the texts as a reader sees them and padded with
            // NULs. A path of 80 P without a NUL is read as 79, so the plain line must give back a
            // record with 79 P and a NUL at the end.
            char path[LABEL_PATH_SIZE], text[LABEL_TEXT_SIZE];
            LabelPathText(&c.record, path);
            LabelDescriptionText(&c.record, text);
            EXPECT_EQ(RecordBytes(back), RecordBytes(RawRecord(path, text, c.record.stamp, c.record.size)));
        }
    }
}

// Every byte value, at the start, inside, behind a backslash and at the end
// of both fields, comes back from its raw line byte for byte.
TEST(LabelText, EveryByteRoundTripsThroughTheRawForm)
{
    // The counter is an int because a byte-wide one would wrap before reaching 256. It starts at 0
    // here, as the raw form has to carry NUL bytes too.
    for (int b = 0; b < 256; b++) {
        SCOPED_TRACE(b);
        // The count constructor makes a string of one byte even for b = 0, where a C string would
        // come out empty.
        std::string byte(1, (char)b);
        // The second and third records fill the path to exactly 80 bytes (79 + 1 and 3 + 76 + 1),
        // and the second fills the label to 40 (38 + 1 + 1). This puts the byte in the last place
        // of a field and behind long runs of backslashes, where doubling, \xHH and \z meet. The
        // negative size in the first record also tests the sign.
        const LabelRecord records[] = {
            RawRecord(byte + "C:\\" + byte + "\\" + byte, byte + "\\" + byte + "z", b, -b),
            RawRecord(std::string(79, 'A') + byte, std::string(38, '\\') + byte + "\\", 0, 1),
            RawRecord(std::string("C:\\", 3) + std::string(76, '\\') + byte, "x" + byte, 0, 1),
        };
        for (const LabelRecord &record : records) {
            std::string line = LineOf(record, true);
            // Tabs may appear only as column separators and the rest must be printable ASCII. A
            // tab, line end or high byte inside a field therefore has to come out escaped.
            for (char c : line)
                ASSERT_TRUE(c == '\t' || (c >= 0x20 && c < 0x7F)) << line;
            LabelRecord back;
            LineFaults faults;
            ASSERT_TRUE(ParseLabelLine(line.data(), line.size(), &back, &faults)) << line;
            EXPECT_EQ(RecordBytes(back), RecordBytes(record)) << line;
        }
    }
}

// Without --raw every byte of the texts comes back too, as UTF-8 or escaped.
TEST(LabelText, EveryByteOfTheTextsRoundTripsThroughTheUtf8Form)
{
    // NUL is left out because it ends the text in this form, and what follows it would not come
    // back.
    for (int b = 1; b < 256; b++) {
        SCOPED_TRACE(b);
        std::string byte(1, (char)b);
        // Both fields are short and have nothing behind their NUL, so the whole record can be
        // compared even without the raw form.
        LabelRecord record = RawRecord(byte + "C:\\" + byte + "\\" + byte, byte + "\\" + byte, 7, 8);
        std::string line = LineOf(record, false);
        LabelRecord back;
        LineFaults faults;
        ASSERT_TRUE(ParseLabelLine(line.data(), line.size(), &back, &faults)) << line;
        EXPECT_EQ(RecordBytes(back), RecordBytes(record)) << line;
    }
}

// ---- dump and build --------------------------------------------------------

TEST_F(LabelTool, TheSampleBoardIsMadeFromItsTextAndRoundTrips)
{
    // A name without a drive is a host path relative to the directory the tool is started in,
    // which Run makes the board's home. The result is therefore looked for with InHome and not on
    // drive C.
    ToolRun built = Run({"build", SAMPLE_TEXT, "made.sys"});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.err, "");
    // The built file must equal the stored binary sample byte for byte, which ties the text and
    // the label file in the examples together: a change to one needs the same change in the other.
    EXPECT_EQ(ReadFile(board.InHome("made.sys")), ReadFile(SAMPLE_LABELS));

    // The dump is the text without its comments and blank lines.
    ToolRun dumped = Run({"dump", SAMPLE_LABELS});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    std::string labelLines, text = ReadFile(SAMPLE_TEXT);
    size_t at = 0;
    while (at < text.size()) {
        // On a last line without a line end, find gives npos and the length becomes huge; substr
        // cuts that to the end of the text, and the step at the bottom of the loop then ends it.
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        // A label whose path starts with # is written as \x23, so a # in the first column is a
        // comment. Only lines with no characters at all count as blank here; the sample must not
        // hold lines of mere spaces, which build would skip but this loop would keep.
        if (!line.empty() && line[0] != '#')
            labelLines += line + "\n";
        at = end == std::string::npos ? text.size() : end + 1;
    }
    EXPECT_EQ(dumped.out, labelLines);
    // The first line is also given literally, so the comparison can't pass on two empty texts.
    EXPECT_EQ(dumped.out.substr(0, dumped.out.find('\n') + 1),
              "C:\\FILES\\TEXT\\NEWUSER.TXT\tRead this first, new users!\t2008-09-01T14:00:00Z\t303\n");

    // A dash makes build read standard input, here the dump just taken. The circle from text to
    // file to text to file has to end in the same bytes.
    ToolRun rebuilt = Run({"build", "-", "again.sys"}, dumped.out);
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
    EXPECT_EQ(ReadFile(board.InHome("again.sys")), ReadFile(SAMPLE_LABELS));
}

TEST_F(LabelTool, OddRecordsRoundTripByteForByteThroughTheRawDump)
{
    // The first record has a tab, a backslash before x and high bytes; the second starts with #
    // and has bytes behind both NULs; the third fills both fields with no NUL; the last is zero
    // throughout. Stamps and sizes include both ends of 32 bits. The explicit lengths are needed
    // because a plain C string would stop at the first NUL.
    std::vector<LabelRecord> odd = {
        RawRecord("C:\\FILES\\\x8ERGER.TXT", "Tab\there, \\x41 and \xC9\xCD\xBB", 826470000, 5),
        RawRecord(std::string("#C:\\X\0behind", 12), std::string("desc\0tail\x01", 11), INT32_MIN, -1),
        RawRecord(std::string(80, 'P'), std::string(40, '\xB0'), INT32_MAX, INT32_MAX),
        RawRecord("", "", 0, 0),
    };
    board.WriteRecords(odd);
    ToolRun raw = Run({"dump", "--raw", "C:\\BBS\\YAPPLBL.SYS"});
    ASSERT_EQ(raw.status, 0) << raw.err;
    // Here the target is a DOS path, so the file comes to lie on drive C of the board, next to the
    // one it was dumped from.
    ToolRun built = Run({"build", "-", "C:\\BBS\\COPY.SYS"}, raw.out);
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(ReadFile(board.OnC("BBS/COPY.SYS")), Bytes(odd));

    // The plain dump keeps everything but what lies behind the NULs.
    ToolRun plain = Run({"dump", board.OnC("BBS/YAPPLBL.SYS")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // The full fields appear one byte short, 79 P and 39 shade characters, since the last byte is
    // where a NUL belongs. The all-zero record still gives a line with its four columns, two of
    // them empty.
    EXPECT_EQ(plain.out, "C:\\FILES\\ÄRGER.TXT\tTab\\x09here, \\\\x41 and ╔═╗\t1996-03-10T15:00:00Z\t5\n"
                         "\\x23C:\\X\tdesc\t1901-12-13T20:45:52Z\t-1\n" +
                             std::string(79, 'P') + "\t" + Repeat("░", 39) +
                             "\t2038-01-19T03:14:07Z\t2147483647\n"
                             "\t\t1970-01-01T00:00:00Z\t0\n");
    ToolRun fromPlain = Run({"build", "-", "plain.sys"}, plain.out);
    ASSERT_EQ(fromPlain.status, 0) << fromPlain.err;
    // The first and last records have nothing behind their NULs and return unchanged. The two
    // between lose just what the plain dump did not show: the tails of one, and the 80th and 40th
    // bytes of the other.
    std::vector<LabelRecord> expected = {
        odd[0],
        RawRecord("#C:\\X", "desc", INT32_MIN, -1),
        RawRecord(std::string(79, 'P'), std::string(39, '\xB0'), INT32_MAX, INT32_MAX),
        odd[3],
    };
    EXPECT_EQ(ReadFile(board.InHome("plain.sys")), Bytes(expected));
}

TEST_F(LabelTool, BuildTakesCommentsBlankLinesCrLfAndAByteOrderMark)
{
    // The input mixes a byte order mark before a comment, CR LF ends, an empty line, a line of
    // blanks and a tab, blanks around a size, and a last line with no line end. The long path is 3
    // + 74 + 2 = 79 bytes in code page 437, though 81 in UTF-8, so its width must be measured
    // after conversion.
    ToolRun built = Run({"build", "-", "out.sys"},
                        "\xEF\xBB\xBF# comment\r\n\r\n   \t \nC:\\A.ZIP\tDescr\xC3\xA9\t2001-02-03T04:05:06Z\t 42 \r\n"
                        "C:\\B\tPath of 79 bytes follows\t1970-01-01T00:00:00Z\t0\n" +
                            std::string("C:\\") + std::string(74, 'N') + "\xC3\x84\xC3\x84" +
                            "\tMa\xC2\xB5 \xCE\xBC \xCE\xB2\t1970-01-01T00:00:00Z\t1");
    ASSERT_EQ(built.status, 0) << built.err;
    // Several characters can share a byte: the micro sign and the Greek mu both become 0xE6, and
    // beta becomes 0xE1, which a dump shows as ß. Such text is accepted but does not come back
    // letter for letter.
    EXPECT_EQ(ReadFile(board.InHome("out.sys")),
              Bytes({RawRecord("C:\\A.ZIP", "Descr\x82", UtcStamp(2001, 2, 3, 4, 5, 6), 42),
                     RawRecord("C:\\B", "Path of 79 bytes follows", 0, 0),
                     RawRecord("C:\\" + std::string(74, 'N') + "\x8E\x8E", "Ma\xE6 \xE6 \xE1", 0, 1)}));
}

// One bad line and what build must say about it. When a line has several faults, the second and
// later messages carry their own file and line prefix, as the test adds it only before the first.
struct Refusal {
    std::string line;
    std::string messages;  // what follows "korvant-labels: labels.txt:2: "
};

TEST_F(LabelTool, BuildRefusesWhatDoesNotFitARecordAndWritesNothing)
{
    const std::string good = "C:\\GOOD.ZIP\tFine\t2000-01-01T00:00:00Z\t1\n";
    const std::string stamp = "\t2000-01-01T00:00:00Z\t1";
    // Many cases stand one step past a limit: 80 bytes of path where 79 fit, 40 of description
    // where 39 fit, one second after the last stamp, one more than the largest size. The path
    // ending in two é is 82 bytes in UTF-8 and is reported as 80, the converted width. A wrong
    // number of columns is reported alone, while the last case shows three bad columns named
    // together and still counted as one line.
    const Refusal cases[] = {
        {"C:\\" + std::string(77, 'P') + "\tx" + stamp, "path: 80 bytes, at most 79 fit"},
        {"C:\\" + std::string(75, 'P') + "\xC3\xA9\xC3\xA9\tx" + stamp, "path: 80 bytes, at most 79 fit"},
        {"C:\\A\t" + std::string(40, 'd') + stamp, "description: 40 bytes, at most 39 fit"},
        {"C:\\A\tPrice 5 \xE2\x82\xAC" + stamp, "description: U+20AC € has no code page 437 byte"},
        {"C:\\A\tLatin-1 \xE9t\xE9" + stamp,
         "description: byte 0xE9 is not UTF-8; a code page 437 byte is written \\xHH"},
        {"C:\\A\tbell \x07" + stamp, "description: control byte 0x07; write it as \\x07"},
        {"C:\\A\\z\td" + stamp, "path: \\z needs all 80 bytes of the field before it, not 4"},
        {"C:\\A\td\t2026-02-30T00:00:00Z\t1", "stamp: there is no date 2026-02-30"},
        {"C:\\A\td\t2026-12-22T24:00:00Z\t1", "stamp: there is no time 24:00:00"},
        {"C:\\A\td\t2026-12-22 17:21:33\t1",
         "stamp: \"2026-12-22 17:21:33\" is not a UTC date and time like 2026-12-22T17:21:33Z"},
        {"C:\\A\td\t946684800\t1", "stamp: \"946684800\" is not a UTC date and time like 2026-12-22T17:21:33Z"},
        {"C:\\A\td\t2038-01-19T03:14:08Z\t1",
         "stamp: 2038-01-19T03:14:08Z is outside 1901-12-13T20:45:52Z to 2038-01-19T03:14:07Z, what a label can hold"},
        {"C:\\A\td\t2000-01-01T00:00:00Z\t12k", "size: \"12k\" is not a whole number of bytes"},
        {"C:\\A\td\t2000-01-01T00:00:00Z\t", "size: \"\" is not a whole number of bytes"},
        {"C:\\A\td\t2000-01-01T00:00:00Z\t2147483648", "size: 2147483648 is outside -2147483648 to 2147483647"},
        {"C:\\A|d|2000-01-01T00:00:00Z|1",
         "line: 1 column; a label has 4 (path, description, stamp, size) separated by tabs"},
        {"C:\\A\td\t2000-01-01T00:00:00Z\t1\textra",
         "line: 5 columns; a label has 4 (path, description, stamp, size) separated by tabs"},
        {"C:\\A\t" + std::string(41, 'd') + "\tsoon\t-", "description: 41 bytes, at most 39 fit\n"
                                                         "korvant-labels: labels.txt:2: stamp: \"soon\" is not a UTC "
                                                         "date and time like 2026-12-22T17:21:33Z\n"
                                                         "korvant-labels: labels.txt:2: size: \"-\" is not a whole "
                                                         "number of bytes"},
    };
    // The target exists beforehand, so a refusal can be seen to leave its old bytes and not merely
    // to make no new file.
    board.WriteText(board.InHome("out.sys"), "old bytes");
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.line);
        board.WriteText(board.InHome("labels.txt"), good + c.line + "\n" + good);
        ToolRun run = Run({"build", "labels.txt", "out.sys"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "korvant-labels: labels.txt:2: " + c.messages +
                               "\nkorvant-labels: labels.txt: 1 line refused; out.sys not written\n");
        EXPECT_EQ(ReadFile(board.InHome("out.sys")), "old bytes");
        // The target lies in the board's home, so a temporary file left by an abandoned write
        // would be found there.
        EXPECT_EQ(TemporaryFilesIn(board.home), std::vector<std::string>());
    }
}

TEST_F(LabelTool, BuildShowsTheFirstTwentyRefusedLinesAndCountsThemAll)
{
    // Lines are numbered from 1, as in the messages. All 25 are bad, five more than are shown, so
    // the limit on messages and the full count can be told apart.
    std::string text, expected;
    for (int line = 1; line <= 25; line++) {
        text += "C:\\A.ZIP\tx\tlater\t1\n";
        if (line <= 20)
            expected += "korvant-labels: labels.txt:" + std::to_string(line) +
                        ": stamp: \"later\" is not a UTC date and time like 2026-12-22T17:21:33Z\n";
    }
    board.WriteText(board.InHome("labels.txt"), text);
    ToolRun run = Run({"build", "labels.txt", "out.sys"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, expected + "korvant-labels: labels.txt: the first 20 refused lines are shown\n"
                                  "korvant-labels: labels.txt: 25 lines refused; out.sys not written\n");
    // There was no target before, and a refused build must not leave one, not even an empty file.
    EXPECT_FALSE(FileExists(board.InHome("out.sys")));
}

TEST_F(LabelTool, DumpNamesTheFileTheHostPathAndTheError)
{
    // One label of 128 bytes and a single byte more, the smallest excess over a whole number of
    // labels.
    board.WriteText(board.OnC("BBS/SHORT.SYS"), std::string(129, 'x'));
    struct {
        std::vector<std::string> args;
        std::string err;
        // The default for the cases that give no status; the diff case sets 2.
        int status = 1;
    } cases[] = {
        {{"dump", "C:\\BBS\\NONE.SYS"},
         "korvant-labels: cannot read C:\\BBS\\NONE.SYS: " + board.home +
             "/dosdevices/c:/BBS/NONE.SYS: No such file or directory\n"},
        {{"dump", "D:\\YAPPLBL.SYS"},
         "korvant-labels: cannot read D:\\YAPPLBL.SYS: drive D: has no entry in dosdevices\n"},
        {{"dump", "C:\\BBS\\SHORT.SYS"},
         "korvant-labels: C:\\BBS\\SHORT.SYS: 129 bytes, not a whole number of 128-byte labels\n"},
        // diff says trouble as diff(1) does.
        {{"diff", "C:\\BBS\\SHORT.SYS", "x"},
         "korvant-labels: C:\\BBS\\SHORT.SYS: 129 bytes, not a whole number of 128-byte labels\n",
         2},
        {{"build", "none.txt", "out.sys"},
         "korvant-labels: cannot read none.txt: " + board.home + "/none.txt: No such file or directory\n"},
    };
    // Each failure must leave standard output empty, so a reader of the dump does not get part of
    // one. Where the file can be mapped to the host, the message gives both the name as typed and
    // the full host path; a drive without an entry has no host path to give.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[1]);
        ToolRun run = Run(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

// ---- import ------------------------------------------------------------------

TEST_F(LabelTool, ImportLabelsEveryUnlabelledFileWithItsListDescription)
{
    board.WriteDefaultConfig();
    // The stamp is kept in 64 bits for setting file times and narrowed to the 32 bits of a record
    // further down.
    const int64_t when = UtcStamp(2001, 2, 3, 4, 5, 6);
    struct {
        const char *file;
        size_t length;
    } files[] = {
        {"FILES/A.ZIP", 10},
        {"FILES/b.txt", 3},
        {"FILES/C.DOC", 5},
        {"FILES/EMPTY.TXT", 0},
        {"FILES/HIDDEN.TXT", 7},
        {"FILES/labelled.txt", 9},
        {"FILES/SUB/D.TXT", 4},
        {"FILES/SUB/VERYLONGNAME.TXT", 6},
        {"FILES/SUB/DEEPER/E.TXT", 11},
        {"FILES/SECRET/S.TXT", 2},
    };
    for (const auto &f : files) {
        board.MakeFile(f.file, f.length);
        SetModifiedTime(board.OnC(f.file), when);
    }
    // Wine keeps a file's DOS attributes in this extended attribute, and 0x2 is the hidden bit.
    // The file system under the board must support user attributes, or the test stops here. Hidden
    // entries are passed over in silence: neither HIDDEN.TXT nor SECRET with its S.TXT appears in
    // the output, the messages or the count of skipped names.
    ASSERT_EQ(setxattr(board.OnC("FILES/HIDDEN.TXT").c_str(), "user.DOSATTRIB", "0x2", 3, 0), 0);
    ASSERT_EQ(setxattr(board.OnC("FILES/SECRET").c_str(), "user.DOSATTRIB", "0x2", 3, 0), 0);
    // The link leads to the very directory that holds it, so following it would go round without
    // end.
    ASSERT_EQ(symlink(".", board.OnC("FILES/LOOP").c_str()), 0);
    // The entry for b.txt is quoted and in another case, and its text has to end at the byte 0x04.
    // The literal is split there because the 4 of "4DOS" would be read as part of the escape.
    // C.DOC has a name but no text, which leaves its description to the FILES.BBS below.
    board.WriteText(board.OnC("FILES/DESCRIPT.ION"), Dos("A.ZIP  Archive from the DESCRIPT.ION\n"
                                                         "\"b.TXT\" Quoted name\x04"
                                                         "4DOS data\n"
                                                         "C.DOC\n"));
    // DESCRIPT.ION wins where both lists describe a file, as for A.ZIP. The date of C.DOC has a
    // year of three digits and must still be taken off with the size, and the indented line must
    // not be read as a file or joined to the text.
    board.WriteText(board.OnC("FILES/FILES.BBS"), Dos("A.ZIP              10 03-02-01 Loses to DESCRIPT.ION\n"
                                                      "C.DOC               5 01-07-101 From the files list\n"
                                                      "                          continued, not a file\n"));
    // The description is cut at 39 bytes. The 39th is the blank after "thirty-nine", and the label
    // is expected without it, so 38 characters remain.
    board.WriteText(board.OnC("FILES/SUB/DEEPER/FILES.BBS"),
                    Dos("E.TXT A description of more than thirty-nine bytes\n"));
    // Labels already there stay as they are, the bytes behind their NULs too.
    LabelRecord existingDir = RawRecord(std::string("C:\\FILES\0tail", 13), "Main area", 5, 0);
    // The path is in mixed case and the host file is in lower case; they must be taken as the same
    // file, or it would get a second label.
    LabelRecord existingFile = RawRecord("C:\\Files\\LABELLED.TXT", std::string("Mine\0kept", 9), 6, 9);
    board.WriteRecords({existingDir, existingFile});

    // The directories searched get labels of their own (C:\\FILES has one).
    for (const char *dir : {"FILES/SUB", "FILES/SUB/DEEPER"})
        SetModifiedTime(board.OnC(dir), when + 60);

    // Slashes, lower case and a closing slash are accepted, and the labels are still written as
    // C:\FILES with backslashes.
    ToolRun run = Run({"import", "c:/files/"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The three skipped names are EMPTY.TXT, LOOP and VERYLONGNAME.TXT. The description that was
    // cut gives a message but does not count as skipped, because its label is added.
    EXPECT_EQ(run.out, "added\tC:\\FILES\\A.ZIP\tArchive from the DESCRIPT.ION\t2001-02-03T04:05:06Z\t10\n"
                       "added\tC:\\FILES\\B.TXT\tQuoted name\t2001-02-03T04:05:06Z\t3\n"
                       "added\tC:\\FILES\\C.DOC\tFrom the files list\t2001-02-03T04:05:06Z\t5\n"
                       "added\tC:\\FILES\\SUB\t\t2001-02-03T04:06:06Z\t0\n"
                       "added\tC:\\FILES\\SUB\\D.TXT\t\t2001-02-03T04:05:06Z\t4\n"
                       "added\tC:\\FILES\\SUB\\DEEPER\t\t2001-02-03T04:06:06Z\t0\n"
                       "added\tC:\\FILES\\SUB\\DEEPER\\E.TXT\tA description of more than thirty-nine\t"
                       "2001-02-03T04:05:06Z\t11\n"
                       "7 labels added (5 files, 2 directories); 3 names skipped; 2 labels already present; "
                       "0 descriptions from archives\n");
    EXPECT_EQ(run.err, "korvant-labels: C:\\FILES\\EMPTY.TXT: an empty file, whose label would read as a "
                       "directory description; no label added\n"
                       "korvant-labels: C:\\FILES\\LOOP: a link back to a directory above it; not searched\n"
                       "korvant-labels: " +
                           board.home +
                           "/dosdevices/c:/FILES/SUB/VERYLONGNAME.TXT: not a DOS name "
                           "(a name of more than 8 characters); no label added\n"
                           "korvant-labels: C:\\FILES\\SUB\\DEEPER\\E.TXT: description cut to 39 bytes\n");
    int32_t stamp = (int32_t)when;
    // The old records stay first with their bytes and their spelling, and new ones are appended in
    // the order they were reported.
    EXPECT_EQ(
        Labels(),
        Bytes({existingDir, existingFile, RawRecord("C:\\FILES\\A.ZIP", "Archive from the DESCRIPT.ION", stamp, 10),
               RawRecord("C:\\FILES\\B.TXT", "Quoted name", stamp, 3),
               RawRecord("C:\\FILES\\C.DOC", "From the files list", stamp, 5),
               RawRecord("C:\\FILES\\SUB", "", stamp + 60, 0), RawRecord("C:\\FILES\\SUB\\D.TXT", "", stamp, 4),
               RawRecord("C:\\FILES\\SUB\\DEEPER", "", stamp + 60, 0),
               RawRecord("C:\\FILES\\SUB\\DEEPER\\E.TXT", "A description of more than thirty-nine", stamp, 11)}));
    // Nothing may be left beside the label file, neither a temporary nor a lock file.
    EXPECT_EQ(NamesIn(board.OnC("BBS")), std::vector<std::string>{"YAPPLBL.SYS"});

    // A second import finds nothing new and leaves the file alone.
    std::string before = Labels();
    // The nine labels now present are the two old ones and the seven just added. The names skipped
    // before are met and counted again.
    ToolRun again = Run({"import", "C:\\FILES"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "0 labels added (0 files, 0 directories); 3 names skipped; 9 labels already present; "
                         "0 descriptions from archives\n");
    EXPECT_EQ(Labels(), before);
}

TEST_F(LabelTool, ImportStartsALabelFileWhereThereIsNone)
{
    // There is a configuration but no label file, so import has to treat the missing file as an
    // empty set of labels and create it.
    board.WriteDefaultConfig();
    board.MakeFile("UPLOADS/NEW.ZIP", 3);
    SetModifiedTime(board.OnC("UPLOADS/NEW.ZIP"), 1000);
    // The directory's time is set after the file is made in it, so it stays at 2000 seconds, shown
    // below as 00:33:20. The summary also has to use the singular for one file and one directory.
    SetModifiedTime(board.OnC("UPLOADS"), 2000);
    ToolRun run = Run({"import", "C:\\UPLOADS"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "added\tC:\\UPLOADS\t\t1970-01-01T00:33:20Z\t0\n"
                       "added\tC:\\UPLOADS\\NEW.ZIP\t\t1970-01-01T00:16:40Z\t3\n"
                       "2 labels added (1 file, 1 directory); 0 names skipped; 0 labels already present; "
                       "0 descriptions from archives\n");
    EXPECT_EQ(Labels(), Bytes({RawRecord("C:\\UPLOADS", "", 2000, 0), RawRecord("C:\\UPLOADS\\NEW.ZIP", "", 1000, 3)}));
}

// Links in the upload area: one out of the drive and one to the host's
// root are not followed (and the walk ends at once), one inside the drive
// is, a second link to the same directory and links back up are not, and
// each link left out is named.
TEST_F(LabelTool, ImportFollowsNoLinkOutOfTheDriveAndSearchesNoDirectoryTwice)
{
    board.WriteDefaultConfig();
    char pattern[] = "/tmp/korvant-labels-outside-XXXXXX";
    // mkdtemp writes the chosen name into its argument, which is why the pattern is a writable
    // array and not a literal.
    const std::string outside = mkdtemp(pattern);
    board.WriteText(outside + "/SECRET.TXT", "not the board's");
    board.WriteText(outside + "/descript.ion", Dos("SECRET.TXT An outside file\n"));
    // Taken before the import so that the end of the test can show that nothing in the outside
    // directory was touched.
    const std::map<std::string, std::string> outsideBefore = TreeSnapshot(outside);
    board.MakeFile("UPLOADS/NEW.ZIP", 3);
    board.MakeFile("UPLOADS/SUB/S.TXT", 4);
    board.MakeFile("FILES/HAM/QSL.TXT", 5);
    for (const char *file : {"UPLOADS/NEW.ZIP", "UPLOADS/SUB/S.TXT", "FILES/HAM/QSL.TXT"})
        SetModifiedTime(board.OnC(file), 1000);
    // A relative target is resolved from the directory holding the link, so ../FILES/HAM in
    // UPLOADS is C:\FILES\HAM. HAM2 reaches that same directory by its absolute host path. BACK
    // leads to UPLOADS itself and UP to the top of the drive, both above the place they stand in.
    const struct {
        const char *link;
        std::string to;
    } links[] = {
        {"UPLOADS/OUT", outside},        {"UPLOADS/ROOT", "/"},
        {"UPLOADS/HAM", "../FILES/HAM"}, {"UPLOADS/HAM2", board.OnC("FILES/HAM")},
        {"UPLOADS/SUB/BACK", ".."},      {"UPLOADS/UP", "../"},
    };
    for (const auto &l : links)
        ASSERT_EQ(symlink(l.to.c_str(), board.OnC(l.link).c_str()), 0) << l.link;
    // Creating the links changed the times of the directories that hold them, so these are set
    // afterwards.
    for (const char *dir : {"UPLOADS", "UPLOADS/SUB", "FILES/HAM"})
        SetModifiedTime(board.OnC(dir), 2000);

    // Files before subdirectories, directories before the links to them;
    // a directory's label before its files.
    ToolRun run = Run({"import", "C:\\UPLOADS"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The files behind the followed link are labelled under the link's path, C:\UPLOADS\HAM. SUB
    // comes before HAM although it sorts after it, because HAM is a link. The five skipped names
    // are the links not followed.
    EXPECT_EQ(run.out, "added\tC:\\UPLOADS\t\t1970-01-01T00:33:20Z\t0\n"
                       "added\tC:\\UPLOADS\\NEW.ZIP\t\t1970-01-01T00:16:40Z\t3\n"
                       "added\tC:\\UPLOADS\\SUB\t\t1970-01-01T00:33:20Z\t0\n"
                       "added\tC:\\UPLOADS\\SUB\\S.TXT\t\t1970-01-01T00:16:40Z\t4\n"
                       "added\tC:\\UPLOADS\\HAM\t\t1970-01-01T00:33:20Z\t0\n"
                       "added\tC:\\UPLOADS\\HAM\\QSL.TXT\t\t1970-01-01T00:16:40Z\t5\n"
                       "6 labels added (3 files, 3 directories); 5 names skipped; 0 labels already present; "
                       "0 descriptions from archives\n");
    EXPECT_EQ(run.err, "korvant-labels: C:\\UPLOADS\\OUT: a link out of drive C:; not searched\n"
                       "korvant-labels: C:\\UPLOADS\\ROOT: a link out of drive C:; not searched\n"
                       "korvant-labels: C:\\UPLOADS\\SUB\\BACK: a link back to a directory above it; not searched\n"
                       "korvant-labels: C:\\UPLOADS\\UP: a link back to a directory above it; not searched\n"
                       "korvant-labels: C:\\UPLOADS\\HAM2: the same directory as C:\\UPLOADS\\HAM, searched already; "
                       "not searched\n");
    EXPECT_EQ(Labels(),
              Bytes({RawRecord("C:\\UPLOADS", "", 2000, 0), RawRecord("C:\\UPLOADS\\NEW.ZIP", "", 1000, 3),
                     RawRecord("C:\\UPLOADS\\SUB", "", 2000, 0), RawRecord("C:\\UPLOADS\\SUB\\S.TXT", "", 1000, 4),
                     RawRecord("C:\\UPLOADS\\HAM", "", 2000, 0), RawRecord("C:\\UPLOADS\\HAM\\QSL.TXT", "", 1000, 5)}));
    EXPECT_EQ(TreeSnapshot(outside), outsideBefore);

    // A directory and a link to it that sorts before it: the directory's
    // files are labelled under its own path.
    ASSERT_EQ(symlink("HAM", board.OnC("FILES/ALL").c_str()), 0);
    SetModifiedTime(board.OnC("FILES"), 3000);
    // The files in HAM already have labels under C:\UPLOADS\HAM, but labels are matched by DOS
    // path, so under C:\FILES they are new and none counts as already present. Having searched HAM
    // in the earlier run has no effect on this one.
    ToolRun files = Run({"import", "C:\\FILES"});
    EXPECT_EQ(files.status, 0) << files.err;
    EXPECT_EQ(files.out, "added\tC:\\FILES\t\t1970-01-01T00:50:00Z\t0\n"
                         "added\tC:\\FILES\\HAM\t\t1970-01-01T00:33:20Z\t0\n"
                         "added\tC:\\FILES\\HAM\\QSL.TXT\t\t1970-01-01T00:16:40Z\t5\n"
                         "3 labels added (1 file, 2 directories); 1 name skipped; 0 labels already present; "
                         "0 descriptions from archives\n");
    EXPECT_EQ(files.err,
              "korvant-labels: C:\\FILES\\ALL: the same directory as C:\\FILES\\HAM, searched already; not searched\n");

    // unlink removes the link itself and not what it leads to, which matters for the one that
    // points to the host's root.
    for (const auto &l : links)
        unlink(board.OnC(l.link).c_str());
    std::string command = "rm -rf '" + outside + "'";
    EXPECT_EQ(system(command.c_str()), 0);
}

TEST_F(LabelTool, ImportRefusesWhatIsNoDirectoryOfTheBoard)
{
    board.WriteDefaultConfig();
    // One label is present from the start, so each refusal can be checked for leaving the label
    // file unchanged.
    board.WriteLabels({{"C:\\FILES", "Main", 1, 0}});
    std::string before = Labels();
    // The cases are a path without a drive, a drive whose labels would not last, a directory that
    // is not there, and a drive with no entry. For the last two the message has the form of a read
    // error, with the host path where one exists.
    struct {
        std::string dir;
        std::string err;
    } cases[] = {
        {"FILES", "korvant-labels: FILES: not a DOS directory with its drive, such as C:\\UPLOADS\n"},
        {"A:\\GAMES", "korvant-labels: A:\\GAMES: every run drops the labels of drives A: and B:\n"},
        {"C:\\NOWHERE", "korvant-labels: cannot read the directory C:\\NOWHERE: " + board.home +
                            "/dosdevices/c:/NOWHERE: No such file or directory\n"},
        {"E:\\", "korvant-labels: cannot read the directory E:\\: drive E: has no entry in dosdevices\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dir);
        ToolRun run = Run({"import", c.dir});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(Labels(), before);
    }
    // The same command fails without the configuration, and its message is about that file alone.
    unlink(board.InHome("KORVANT.CFG").c_str());
    ToolRun noConfig = Run({"import", "C:\\FILES"});
    EXPECT_EQ(noConfig.status, 1);
    EXPECT_EQ(noConfig.err,
              "korvant-labels: cannot read KORVANT.CFG in " + board.home + ": No such file or directory\n");
}

// ---- drop --------------------------------------------------------------------

TEST_F(LabelTool, DropRemovesTheLabelsUnderAPrefixInAnyCase)
{
    board.WriteDefaultConfig();
    // The expected results refer to these by index. They mix both cases of path, tails behind the
    // NULs, a label for the directory itself in the middle, and C:\OLDER, whose name merely begins
    // with OLD.
    const std::vector<LabelRecord> labels = {
        RawRecord("C:\\FILES", "Main", 1, 0),
        RawRecord(std::string("C:\\OLD\\X.ZIP\0tail", 17), "x", 2, 10),
        RawRecord("C:\\FILES\\A.ZIP", std::string("a\0tail", 6), 3, 11),
        RawRecord("c:\\old\\y.zip", "y", 4, 12),
        RawRecord("C:\\OLD", "The old area", 5, 0),
        RawRecord("C:\\OLDER\\Z.ZIP", "z", 6, 13),
        RawRecord("D:\\GAMES\\G.ZIP", "g", 7, 14),
        RawRecord("d:\\H.ZIP", "h", 8, 15),
    };
    // A prefix is a path: the labels of that path and below it go, a
    // backslash at its end changing nothing.
    const std::string oldArea = "dropped\tC:\\OLD\\X.ZIP\tx\t1970-01-01T00:00:02Z\t10\n"
                                "dropped\tc:\\old\\y.zip\ty\t1970-01-01T00:00:04Z\t12\n"
                                "dropped\tC:\\OLD\tThe old area\t1970-01-01T00:00:05Z\t0\n"
                                "3 labels dropped\n";
    // kept lists the indexes that must survive. For C:\OLD these are 0, 2, 5, 6 and 7: the
    // directory and its two files go, and C:\OLDER at index 5 stays. The last case shows that a
    // prefix may also name a single file.
    struct {
        const char *prefix;
        std::vector<size_t> kept;
        std::string out;
    } cases[] = {
        {"C:\\OLD\\", {0, 2, 5, 6, 7}, oldArea},
        {"c:/Old/", {0, 2, 5, 6, 7}, oldArea},
        {"c:\\old", {0, 2, 5, 6, 7}, oldArea},
        {"D:",
         {0, 1, 2, 3, 4, 5},
         "dropped\tD:\\GAMES\\G.ZIP\tg\t1970-01-01T00:00:07Z\t14\n"
         "dropped\td:\\H.ZIP\th\t1970-01-01T00:00:08Z\t15\n"
         "2 labels dropped\n"},
        {"C:\\OLD\\X.ZIP",
         {0, 2, 3, 4, 5, 6, 7},
         "dropped\tC:\\OLD\\X.ZIP\tx\t1970-01-01T00:00:02Z\t10\n"
         "1 label dropped\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prefix);
        // The full set is written again for each case, since the drop before it removed some.
        board.WriteRecords(labels);
        ToolRun run = Run({"drop", c.prefix});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        std::vector<LabelRecord> kept;
        for (size_t i : c.kept)
            kept.push_back(labels[i]);
        // What is kept must stay in its order and keep its bytes, those behind the NULs included.
        EXPECT_EQ(Labels(), Bytes(kept));
    }

    board.WriteRecords(labels);
    // A prefix that matches nothing is not a failure: the status is 0, the count goes to standard
    // output and the explanation to standard error.
    ToolRun none = Run({"drop", "E:"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "0 labels dropped\n");
    EXPECT_EQ(none.err, "korvant-labels: no label is E: or lies below it; C:\\BBS\\YAPPLBL.SYS left as it was\n");
    EXPECT_EQ(Labels(), Bytes(labels));

    // A closing backslash is ignored in a prefix, so a lone one is as empty as no text. Both are
    // refused with status 1 before any label is dropped.
    for (const char *empty : {"", "\\"}) {
        ToolRun run = Run({"drop", empty});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "korvant-labels: an empty prefix would drop every label\n");
        EXPECT_EQ(Labels(), Bytes(labels));
    }
}

// A package and the packages whose names begin with its name: drop takes
// whole components, and its dry run shows the same and changes nothing.
TEST_F(LabelTool, DropTakesWholeComponentsAndItsDryRunChangesNothing)
{
    board.WriteDefaultConfig();
    // Taking the prefix as mere text would match all eight paths. By components C:\FILES\ZLIB
    // matches indexes 0, 3 and 6: itself, its README and the lower-case entry further down.
    // ZLIB.TXT is another name and stays.
    const std::vector<LabelRecord> labels = {
        RawRecord("C:\\FILES\\ZLIB", "zlib", 1, 0),           RawRecord("C:\\FILES\\ZLIB1G", "zlib1g", 2, 0),
        RawRecord("C:\\FILES\\ZLIB1G-D", "zlib1g-dev", 3, 0), RawRecord("C:\\FILES\\ZLIB\\README", "", 4, 10),
        RawRecord("C:\\FILES\\ZLIB1G\\README", "", 5, 11),    RawRecord("C:\\FILES\\ZLIB1G-D\\README", "", 6, 12),
        RawRecord("C:\\FILES\\zlib\\sub\\FAQ", "", 7, 13),    RawRecord("C:\\FILES\\ZLIB.TXT", "", 8, 14),
    };
    const std::string zlib = "dropped\tC:\\FILES\\ZLIB\tzlib\t1970-01-01T00:00:01Z\t0\n"
                             "dropped\tC:\\FILES\\ZLIB\\README\t\t1970-01-01T00:00:04Z\t10\n"
                             // A backslash before z is doubled in the text.
                             "dropped\tC:\\FILES\\\\zlib\\sub\\FAQ\t\t1970-01-01T00:00:07Z\t13\n";
    board.WriteRecords(labels);
    // The whole board is recorded, not just the label file, so a lock or temporary file left by a
    // dry run would show.
    const std::map<std::string, std::string> before = TreeSnapshot(board.home);
    for (const char *dry : {"--dry-run", "-n"}) {
        SCOPED_TRACE(dry);
        ToolRun preview = Run({"drop", dry, "C:\\FILES\\ZLIB"});
        EXPECT_EQ(preview.status, 0) << preview.err;
        EXPECT_EQ(preview.out, zlib + "3 labels would be dropped\n");
        EXPECT_EQ(preview.err, "");
        EXPECT_EQ(TreeSnapshot(board.home), before);
    }
    // A dry run needs no lock: it changes nothing.
    {
        // The lock is held by another process on the directory of the label file. It is freed when
        // the block ends, before the real drop below. The option stands after the prefix here,
        // which must work as well as before it.
        LockHolder holder(board.OnC("BBS"));
        // Without this check a lock that was not obtained would let the test pass without proving
        // anything.
        ASSERT_TRUE(holder.held);
        ToolRun preview = Run({"drop", "C:\\FILES\\ZLIB1G", "-n"});
        EXPECT_EQ(preview.status, 0) << preview.err;
        EXPECT_EQ(preview.out, "dropped\tC:\\FILES\\ZLIB1G\tzlib1g\t1970-01-01T00:00:02Z\t0\n"
                               "dropped\tC:\\FILES\\ZLIB1G\\README\t\t1970-01-01T00:00:05Z\t11\n"
                               "2 labels would be dropped\n");
    }
    ToolRun run = Run({"drop", "C:\\FILES\\ZLIB"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The lines are the same as those of the dry run; only the wording of the count differs.
    EXPECT_EQ(run.out, zlib + "3 labels dropped\n");
    EXPECT_EQ(Labels(), Bytes({labels[1], labels[2], labels[4], labels[5], labels[7]}));
}

// ---- diff --------------------------------------------------------------------

TEST_F(LabelTool, DiffListsTheLabelsDroppedChangedAndAddedByPath)
{
    // DUP.ZIP is in the old file twice and in the new one once, and SAME.ZIP differs only behind
    // its NUL. The order of the records differs between the files as well, which must not be
    // reported as a change.
    board.WriteRecords({RawRecord("C:\\FILES\\B.ZIP", "Bee", 2, 10), RawRecord("C:\\FILES\\A.ZIP", "Ay", 1, 10),
                        RawRecord("C:\\FILES\\DUP.ZIP", "Twice", 3, 10),
                        RawRecord(std::string("C:\\FILES\\SAME.ZIP\0old tail", 26), "Same", 4, 10),
                        RawRecord("C:\\FILES\\DUP.ZIP", "Twice", 3, 10), RawRecord("C:\\FILES\\C.ZIP", "Sea", 5, 10)},
                       "BBS/YAPPLBL.OLD");
    board.WriteRecords({RawRecord("C:\\FILES\\C.ZIP", "Sea, renamed", 5, 10),
                        RawRecord("C:\\FILES\\DUP.ZIP", "Twice", 3, 10), RawRecord("C:\\FILES\\B.ZIP", "Bee", 2, 20),
                        RawRecord(std::string("C:\\FILES\\SAME.ZIP\0new tail", 26), "Same", 4, 10),
                        RawRecord("C:\\FILES\\E.ZIP", "New", 6, 30), RawRecord("C:\\FILES\\D.ZIP", "Dee", 7, 30)});
    ToolRun run = Run({"diff", "C:\\BBS\\YAPPLBL.OLD", "C:\\BBS\\YAPPLBL.SYS"});
    ASSERT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "");
    // The dropped labels come first, then the changed ones in pairs of old and new, then the added
    // ones, each group sorted by path. One DUP.ZIP is matched with its counterpart and the one
    // left over is dropped. C.ZIP counts as changed for its description and B.ZIP for its size.
    EXPECT_EQ(run.out, "dropped\tC:\\FILES\\A.ZIP\tAy\t1970-01-01T00:00:01Z\t10\n"
                       "dropped\tC:\\FILES\\DUP.ZIP\tTwice\t1970-01-01T00:00:03Z\t10\n"
                       "changed\tC:\\FILES\\B.ZIP\tBee\t1970-01-01T00:00:02Z\t10\n"
                       "to\tC:\\FILES\\B.ZIP\tBee\t1970-01-01T00:00:02Z\t20\n"
                       "changed\tC:\\FILES\\C.ZIP\tSea\t1970-01-01T00:00:05Z\t10\n"
                       "to\tC:\\FILES\\C.ZIP\tSea, renamed\t1970-01-01T00:00:05Z\t10\n"
                       "added\tC:\\FILES\\D.ZIP\tDee\t1970-01-01T00:00:07Z\t30\n"
                       "added\tC:\\FILES\\E.ZIP\tNew\t1970-01-01T00:00:06Z\t30\n");

    // As diff(1): 0 for the same labels (the bytes behind the NULs aside),
    // 1 when they differ, 2 when a file cannot be read.
    ToolRun same = Run({"diff", "C:\\BBS\\YAPPLBL.SYS", board.OnC("BBS/YAPPLBL.SYS")});
    // The same file is given once as a DOS path and once as a host path.
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, "");
    board.WriteRecords({RawRecord(std::string("C:\\FILES\\SAME.ZIP\0other", 23), "Same", 4, 10)}, "BBS/ONE.OLD");
    board.WriteRecords({RawRecord("C:\\FILES\\SAME.ZIP", "Same", 4, 10)}, "BBS/ONE.SYS");
    // The two files are not equal byte for byte, as one has a tail behind the NUL of its path, but
    // the labels read the same.
    EXPECT_EQ(Run({"diff", "C:\\BBS\\ONE.OLD", "C:\\BBS\\ONE.SYS"}).status, 0);
    // The second file is the missing one here. Status 2 keeps this apart from a difference, and no
    // partial list is printed.
    ToolRun missing = Run({"diff", "C:\\BBS\\YAPPLBL.SYS", "C:\\BBS\\NONE.SYS"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "korvant-labels: cannot read C:\\BBS\\NONE.SYS: " + board.home +
                               "/dosdevices/c:/BBS/NONE.SYS: No such file or directory\n");
}

// ---- The command line ----------------------------------------------------------

TEST_F(LabelTool, HelpGoesToStandardOutputAndBadUsageToStandardError)
{
    // Help asked for after a command works even where that command's arguments are missing, so it
    // has to be looked for before they are counted.
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"dump", "--help"}, {"drop", "-h"}}) {
        SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
        ToolRun run = Run(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind("usage: korvant-labels dump FILE [--raw]\n", 0), 0u);
        EXPECT_NE(run.out.find("       korvant-labels diff OLD NEW\n"), std::string::npos);
        EXPECT_NE(run.out.find("       korvant-labels check\n"), std::string::npos);
        EXPECT_NE(run.out.find("       korvant-labels describe PATH [TEXT]\n"), std::string::npos);
        EXPECT_EQ(run.err, "");
    }
    std::string usage = Run({"--help"}).out;
    // With no arguments the same usage text appears, but on standard error and with status 2,
    // because nothing was asked for.
    ToolRun bare = Run({});
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err, usage);

    // One line that names what is wrong, and one that points to --help.
    const std::string pointer = "korvant-labels: korvant-labels --help lists the commands\n";
    // An unknown option is named even when the number of arguments is right or wrong for other
    // reasons, and an option of one command is unknown to the others, as --raw is to build. An
    // option does not count as an argument, so drop -n still lacks its prefix. A line end in a
    // command is shown as \x0A to keep the message on one line. A description that begins with a
    // hyphen is read as an option.
    const struct {
        std::vector<std::string> args;
        std::string first;
    } cases[] = {
        {{"list"}, "unknown command: list"},
        {{"--list"}, "unknown option: --list"},
        {{"-x", "dump"}, "unknown option: -x"},
        {{"ch\neck"}, "unknown command: ch\\x0Aeck"},
        {{"dump", "-x", "a"}, "unknown option: -x"},
        {{"build", "--raw", "a", "b"}, "unknown option: --raw"},
        {{"drop", "--raw", "D:"}, "unknown option: --raw"},
        {{"check", "--dry-run"}, "unknown option: --dry-run"},
        {{"--version", "dump"}, "nothing follows --version, not: dump"},
        {{"dump"}, "usage: korvant-labels dump FILE [--raw]"},
        {{"dump", "a", "b"}, "usage: korvant-labels dump FILE [--raw]"},
        {{"dump", "--raw", "--raw", "a"}, "usage: korvant-labels dump FILE [--raw]"},
        {{"build", "a"}, "usage: korvant-labels build TEXT FILE"},
        {{"import"}, "usage: korvant-labels import DOSDIR"},
        {{"import", "C:\\A", "C:\\B"}, "usage: korvant-labels import DOSDIR"},
        {{"drop"}, "usage: korvant-labels drop [--dry-run] PREFIX"},
        {{"drop", "-n"}, "usage: korvant-labels drop [--dry-run] PREFIX"},
        {{"diff", "a"}, "usage: korvant-labels diff OLD NEW"},
        {{"check", "C:\\BBS\\YAPPLBL.SYS"}, "usage: korvant-labels check"},
        {{"describe"}, "usage: korvant-labels describe PATH [TEXT]"},
        {{"describe", "C:\\A.ZIP", "A", "B"}, "usage: korvant-labels describe PATH [TEXT]"},
        {{"describe", "C:\\A.ZIP", "-=[ A ]=-"}, "unknown option: -=[ A ]=-"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0]);
        ToolRun run = Run(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // The full error text is compared, so just these two lines may appear and not the whole
        // usage.
        EXPECT_EQ(run.err, "korvant-labels: " + c.first + "\n" + pointer);
    }
}

TEST_F(LabelTool, VersionGoesToStandardOutput)
{
    for (const char *word : {"--version", "-V"}) {
        ToolRun run = Run({word});
        EXPECT_EQ(run.status, 0);
        // The version is spelled out, so this line has to be changed together with the program's
        // version.
        EXPECT_EQ(run.out, "korvant-labels 1.0.0\n");
        EXPECT_EQ(run.err, "");
    }
}

}  // namespace
