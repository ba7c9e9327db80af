// Streams with DOS semantics: text translation both ways, mapped positioned
// reads, close results, length, a stream's write and close faults, streams
// written ahead on a thread of their own, and files held whole or read once.
#include "platform/attributes.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform_files_fixture.h"

#include <atomic>
#include <csignal>
#include <sys/resource.h>

#include <vector>

namespace {

struct TextWriteCase {
    const char *mode;
    const char *text;
    std::string bytes;
};

TEST_F(FileTest, TextWriteGivesCrLf)
{
    const TextWriteCase cases[] = {
        {"w", "a\nb\n", "a\r\nb\r\n"},  {"wt", "\n\nend", "\r\n\r\nend"},
        {"w+", "one\r\n", "one\r\r\n"},  // a CR already there stays
        {"wt+", "x\n", "x\r\n"},        {"wb", "a\nb\n", "a\nb\n"},
    };
    for (const TextWriteCase &c : cases) {
        FILE *f = DosOpen("C:\\FILES\\OUT.TXT", c.mode);
        ASSERT_NE(f, nullptr) << c.mode;
        fprintf(f, "%s", c.text);
        ASSERT_EQ(DosClose(f), 0) << c.mode;
        EXPECT_EQ(ReadHostFile("drive_c/FILES/OUT.TXT"), c.bytes) << c.mode;
    }
}

TEST_F(FileTest, LongTextWriteIsTranslatedWhole)
{
    FILE *f = DosOpen("C:\\FILES\\LONG.TXT", "w");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 5000; i++)
        fprintf(f, "%04d\n", i % 10000);
    ASSERT_EQ(DosClose(f), 0);
    std::string bytes = ReadHostFile("drive_c/FILES/LONG.TXT");
    ASSERT_EQ(bytes.size(), 5000u * 6);
    EXPECT_EQ(bytes.substr(0, 12), "0000\r\n0001\r\n");
    EXPECT_EQ(bytes.substr(bytes.size() - 6), "4999\r\n");
}

struct TextReadCase {
    const char *what;
    std::string bytes;
    std::vector<std::string> lines;
};

static std::vector<std::string> ReadLines(FILE *f, int size)
{
    std::vector<std::string> lines;
    char buf[256];
    while (fgets(buf, size, f) != nullptr)
        lines.push_back(buf);
    return lines;
}

TEST_F(FileTest, TextReadTranslatesLineEndsAndStopsAtCtrlZ)
{
    const TextReadCase cases[] = {
        {"CR LF", "a\r\nb\r\n", {"a\n", "b\n"}},
        {"lone LF", "a\nb\nc", {"a\n", "b\n", "c"}},
        {"mixed", "a\r\n\nb\n", {"a\n", "\n", "b\n"}},
        {"lone CR stays", "a\rb\r\n", {"a\rb\n"}},
        {"Ctrl-Z ends the file", std::string("x\r\n\x1Ay\r\n", 7), {"x\n"}},
        {"Ctrl-Z mid-line", std::string("ab\x1A\r\n", 5), {"ab"}},
        {"CR at the very end", "a\r", {"a\r"}},
        {"empty", "", {}},
    };
    for (const TextReadCase &c : cases) {
        WriteHostFile("drive_c/FILES/IN.TXT", c.bytes);
        for (const char *mode : {"r", "rt"}) {
            FILE *f = DosOpen("C:\\FILES\\IN.TXT", mode);
            ASSERT_NE(f, nullptr) << c.what;
            EXPECT_EQ(ReadLines(f, 256), c.lines) << c.what << " " << mode;
            EXPECT_EQ(DosClose(f), 0);
        }
    }
}

TEST_F(FileTest, FgetsWithAnEightyByteBufferOnASeventyNineCharacterLine)
{
    std::string line79(79, 'x');
    WriteHostFile("drive_c/FILES/CFG.TXT", line79 + "\r\n" + "next\r\n");
    FILE *f = DosOpen("C:\\FILES\\CFG.TXT", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadLines(f, 80), (std::vector<std::string>{line79, "\n", "next\n"}));
    EXPECT_EQ(DosClose(f), 0);
}

TEST_F(FileTest, TextReadWriteStreamReadsBackWhatItWrote)
{
    FILE *f = DosOpen("C:\\FILES\\RW.TXT", "w+");
    ASSERT_NE(f, nullptr);
    fprintf(f, "first\nsecond\n");
    ASSERT_EQ(fseek(f, 0, SEEK_SET), 0);
    EXPECT_EQ(ReadLines(f, 256), (std::vector<std::string>{"first\n", "second\n"}));
    EXPECT_EQ(DosClose(f), 0);
    EXPECT_EQ(ReadHostFile("drive_c/FILES/RW.TXT"), "first\r\nsecond\r\n");
}

TEST_F(FileTest, MappedPositionedReadsReturnTheBytesAtEachOffset)
{
    const int count = 500;
    std::string bytes = MakeRecords(count);
    WriteHostFile("drive_c/FILES/YAPPLBL.SYS", bytes);
    FILE *f = DosOpen("C:\\FILES\\YAPPLBL.SYS", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(DosLength(f), count * 128);
    const int32_t offsets[] = {0, 128 * 499, 128 * 3, 128 * 250, 128, 5, 128 * 3};
    for (int32_t offset : offsets) {
        char record[128];
        ASSERT_EQ(DosSeek(f, offset), 0);
        ASSERT_EQ(DosRead(record, 128, 1, f), 1u) << offset;
        EXPECT_EQ(std::string(record, 128), bytes.substr((size_t)offset, 128)) << offset;
    }
    // Reads advance the position; the last record is followed by nothing.
    char two[256];
    ASSERT_EQ(DosSeek(f, 128 * 497), 0);
    ASSERT_EQ(DosRead(two, 128, 2, f), 2u);
    EXPECT_EQ(std::string(two, 256), bytes.substr(128 * 497, 256));
    char record[128];
    ASSERT_EQ(DosRead(record, 128, 1, f), 1u);
    EXPECT_EQ(std::string(record, 128), bytes.substr(128 * 499, 128));
    EXPECT_EQ(DosRead(record, 128, 1, f), 0u);
    EXPECT_TRUE(feof(f));
    // A part record at the end is no whole item.
    ASSERT_EQ(DosSeek(f, 128 * 499 + 64), 0);
    EXPECT_FALSE(feof(f));
    EXPECT_EQ(DosRead(record, 128, 1, f), 0u);
    ASSERT_EQ(DosSeek(f, 128 * 600), 0);
    EXPECT_EQ(DosRead(record, 128, 1, f), 0u);
    EXPECT_EQ(DosSeek(f, -1), -1);
    EXPECT_EQ(DosClose(f), 0);
}

TEST_F(FileTest, MappedStreamAgreesWithStdioCalls)
{
    std::string bytes = MakeRecords(4);
    WriteHostFile("drive_c/FILES/L.SYS", bytes);
    FILE *f = DosOpen("C:\\FILES\\L.SYS", "rb");
    ASSERT_NE(f, nullptr);
    char record[128];
    ASSERT_EQ(DosSeek(f, 256), 0);
    ASSERT_EQ(DosRead(record, 128, 1, f), 1u);
    EXPECT_EQ(ftell(f), 384);
    EXPECT_EQ(fgetc(f), (unsigned char)bytes[384]);
    ASSERT_EQ(fread(record, 1, 10, f), 10u);
    EXPECT_EQ(std::string(record, 10), bytes.substr(385, 10));
    ASSERT_EQ(fseek(f, 128, SEEK_SET), 0);
    ASSERT_EQ(DosRead(record, 128, 1, f), 1u);
    EXPECT_EQ(std::string(record, 128), bytes.substr(128, 128));
    ungetc('Z', f);
    ASSERT_EQ(DosSeek(f, 0), 0);
    ASSERT_EQ(DosRead(record, 128, 1, f), 1u);
    EXPECT_EQ(std::string(record, 128), bytes.substr(0, 128));
    EXPECT_EQ(DosClose(f), 0);
}

TEST_F(FileTest, EmptyFileOpensWithLengthZero)
{
    WriteHostFile("drive_c/FILES/EMPTY.SYS", "");
    FILE *f = DosOpen("C:\\FILES\\EMPTY.SYS", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(DosLength(f), 0);
    char record[128];
    ASSERT_EQ(DosSeek(f, 0), 0);
    EXPECT_EQ(DosRead(record, 128, 1, f), 0u);
    EXPECT_EQ(DosClose(f), 0);
}

TEST_F(FileTest, BinaryWriteAndLengthOfAnOpenWriteStream)
{
    FILE *f = DosOpen("C:\\FILES\\NEW.SYS", "wb");
    ASSERT_NE(f, nullptr);
    std::string bytes = MakeRecords(3);
    ASSERT_EQ(DosWrite(bytes.data(), 128, 3, f), 3u);
    EXPECT_EQ(DosLength(f), 384);
    ASSERT_EQ(DosCloseDurable(f), 0);
    EXPECT_EQ(ReadHostFile("drive_c/FILES/NEW.SYS"), bytes);
}

// A label file that is sent to the disk as it is written: a megabyte and a
// bit, past several pushes and ending inside one, reads back whole, and a
// positioned read gives each record from the stream's buffer or the file.
TEST_F(FileTest, DurablyWrittenLabelFileReadsBackWhole)
{
    FILE *f = DosOpen("C:\\FILES\\BIG.SYS", "wb");
    ASSERT_NE(f, nullptr);
    DosWriteDurably(f);
    std::string bytes = MakeRecords(9000);
    for (int i = 0; i < 9000; i++)
        ASSERT_EQ(DosWrite(bytes.data() + (size_t)i * 128, 128, 1, f), 1u);
    ASSERT_EQ(DosCloseDurable(f), 0);
    EXPECT_EQ(ReadHostFile("drive_c/FILES/BIG.SYS"), bytes);

    FILE *in = DosOpen("C:\\FILES\\BIG.SYS", "rb");
    ASSERT_NE(in, nullptr);
    for (int32_t record : {8999, 0, 511, 512, 4096, 8999}) {
        char got[128];
        ASSERT_EQ(DosReadAt(in, record * 128, got, sizeof got), READ_AT_DONE);
        EXPECT_EQ(std::string(got, sizeof got), bytes.substr((size_t)record * 128, 128)) << record;
    }
    char got[128];
    EXPECT_EQ(DosReadAt(in, 9000 * 128, got, sizeof got), READ_AT_READ_FAILED);
    EXPECT_EQ(DosReadAt(in, -128, got, sizeof got), READ_AT_SEEK_FAILED);
    EXPECT_EQ(DosClose(in), 0);
}

TEST_F(FileTest, OpenForReadingAMissingFileOrADirectoryFails)
{
    EXPECT_EQ(DosOpen("C:\\FILES\\NONE.SYS", "rb"), nullptr);
    EXPECT_EQ(DosOpen("C:\\FILES\\NONE.TXT", "r"), nullptr);
    EXPECT_EQ(DosOpen("C:\\FILES", "rb"), nullptr);
    EXPECT_EQ(DosOpen("C:\\FILES", "wb"), nullptr);
    EXPECT_EQ(DosOpen("C:\\NODIR\\NEW.TXT", "w"), nullptr);
    EXPECT_EQ(DosOpen("C:\\FILES\\X.TXT", "a"), nullptr);
}

TEST_F(FileTest, CloseReportsAFailedFlush)
{
    // A file size limit makes the kernel refuse the bytes when the buffer
    // goes out at the close.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 64;
    void (*before)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    FILE *f = DosOpen("C:\\FILES\\FULL.BIN", "wb");
    EXPECT_NE(f, nullptr);
    char record[128] = {};
    int binaryClose = 0, textClose = 0;
    if (f != nullptr) {
        EXPECT_EQ(DosWrite(record, 128, 1, f), 1u);
        binaryClose = DosClose(f);
    }
    f = DosOpen("C:\\FILES\\FULL.TXT", "w");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
        fprintf(f, "%s\n", std::string(100, 'x').c_str());
        textClose = DosCloseDurable(f);
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, before);
    EXPECT_EQ(binaryClose, -1);
    EXPECT_EQ(textClose, -1);
}

TEST_F(FileTest, WriteFaultOnFormattedOutputMakesCloseFail)
{
    FaultInject(FAULT_WRITE, "FILES.BBS", true);
    FILE *f = DosOpen("C:\\FILES\\FILES.BBS", "w+");
    ASSERT_NE(f, nullptr);
    fprintf(f, "A.ZIP      123 01-01-97 text\n");
    EXPECT_EQ(DosClose(f), -1);
    EXPECT_EQ(ReadHostFile("drive_c/FILES/FILES.BBS"), "");
}

TEST_F(FileTest, WriteFaultOnceFailsOneWriteAndTheClose)
{
    FaultInject(FAULT_WRITE, "c:\\files\\new.sys", false);
    FILE *f = DosOpen("C:\\FILES\\NEW.SYS", "wb");
    ASSERT_NE(f, nullptr);
    char record[128] = {};
    EXPECT_EQ(DosWrite(record, 128, 1, f), 0u);
    EXPECT_EQ(DosWrite(record, 128, 1, f), 1u);
    EXPECT_EQ(DosClose(f), -1);
    EXPECT_EQ(ReadHostFile("drive_c/FILES/NEW.SYS").size(), 128u);
}

TEST_F(FileTest, CloseFaultStillClosesAndKeepsTheData)
{
    FaultInject(FAULT_CLOSE, "LOG.TXT", false);
    FILE *f = DosOpen("C:\\FILES\\LOG.TXT", "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "x\n");
    EXPECT_EQ(DosClose(f), -1);
    EXPECT_EQ(ReadHostFile("drive_c/FILES/LOG.TXT"), "x\r\n");
    EXPECT_EQ(FaultsArmed, 0);
}

// ---- A stream written ahead on a thread of its own ------------------------------

static unsigned char PatternByte(size_t i)
{
    return (unsigned char)(i * 7 + i / 128);
}

// The first `total` bytes of the pattern, in records of 128 bytes; `pause`
// microseconds before each buffer.
struct PatternSource {
    size_t total;
    size_t next;
    unsigned pause;
    const unsigned char *from;  // else the pattern itself
};

static size_t ProducePattern(void *context, unsigned char *buf, size_t room)
{
    PatternSource *p = (PatternSource *)context;
    if (p->pause != 0)
        usleep(p->pause);
    size_t n = 0;
    for (; n + 128 <= room && p->next < p->total; n += 128, p->next += 128)
        for (size_t k = 0; k < 128; k++)
            buf[n + k] = p->from != nullptr ? p->from[p->next + k] : PatternByte(p->next + k);
    return n;
}

static std::string Pattern(size_t bytes)
{
    std::string text(bytes, '\0');
    for (size_t i = 0; i < bytes; i++)
        text[i] = (char)PatternByte(i);
    return text;
}

// The stream's own writes of `records` records of the pattern, written
// ahead from `produced` records or plainly: the number of the first write
// that failed (0 for none) and the close's result.
struct WriteOutcome {
    size_t failedWrite;
    int closed;
};

static WriteOutcome WritePattern(bool ahead, size_t produced, size_t records, bool durable)
{
    WriteOutcome out = {0, -2};
    FILE *f = DosOpen("C:\\FILES\\LABELS.NEW", "wb");
    EXPECT_NE(f, nullptr);
    if (f == nullptr)
        return out;
    if (durable)
        DosWriteDurably(f);
    PatternSource source = {produced * 128, 0, 0, nullptr};
    if (ahead) {
        EXPECT_TRUE(DosWriteAhead(f, ProducePattern, &source));
    }
    unsigned char record[128];
    for (size_t i = 0; i < records; i++) {
        for (size_t k = 0; k < 128; k++)
            record[k] = PatternByte(i * 128 + k);
        if (DosWrite(record, 128, 1, f) != 1 && out.failedWrite == 0)
            out.failedWrite = i + 1;
    }
    out.closed = durable ? DosCloseDurable(f) : DosClose(f);
    return out;
}

// Written ahead (with a helper or without) or plainly, the file and every
// result are the same; where
// the writer gave other records than the stream's writes stood for, a write
// or the close fails.
TEST_F(FileTest, AStreamWrittenAheadGivesWhatItsOwnWritesWouldHave)
{
    const struct {
        size_t produced, written;
        bool durable;
        size_t failedWrite;  // written ahead
        int closed;
    } cases[] = {
        {0, 0, true, 0, 0},
        {1, 1, true, 0, 0},
        {512, 512, false, 0, 0},  // one buffer of stdio's, exactly
        {513, 513, true, 0, 0},
        {1600, 1600, false, 0, 0},
        {4096, 4096, true, 0, 0},  // past two write-backs to the disk
        // The writer gave fewer records: the write that would have handed
        // the first missing one to the file fails, or else the close.
        {1000, 1100, true, 1025, -1},
        {1000, 1010, true, 0, -1},
        // It gave more: the file would hold records that were never written.
        {1100, 1000, true, 0, -1},
    };
    // With a helper, and where no thread can be started: the same code on
    // the stream's own thread.
    for (bool refused : {false, true})
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(c.produced) + " records produced, " + std::to_string(c.written) + " written" +
                         (refused ? ", no thread" : ""));
            WorkRefuseThreads(refused);
            WriteOutcome ahead = WritePattern(true, c.produced, c.written, c.durable);
            WorkRefuseThreads(false);
            EXPECT_EQ(ahead.failedWrite, c.failedWrite);
            EXPECT_EQ(ahead.closed, c.closed);
            std::string file = ReadHostFile("drive_c/FILES/LABELS.NEW");
            // The writer writes all it gave, whatever the stream's writes were.
            EXPECT_EQ(file, Pattern(c.produced * 128));
            if (c.produced == c.written) {
                WriteOutcome plain = WritePattern(false, 0, c.written, c.durable);
                EXPECT_EQ(plain.failedWrite, 0u);
                EXPECT_EQ(plain.closed, 0);
                EXPECT_EQ(ReadHostFile("drive_c/FILES/LABELS.NEW"), file);
            }
            unlink("drive_c/FILES/LABELS.NEW");
        }
}

// A write of the file that fails (here at the limit of a file's size) fails
// the stream's write that would have made it, and the close, as on a plain
// stream; the file holds the same bytes.
TEST_F(FileTest, AFailedWriteAheadFailsTheWriteThatStoodForIt)
{
    struct rlimit saved, small;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    small = saved;
    small.rlim_cur = 100000;
    void (*before)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    WriteOutcome plain = WritePattern(false, 0, 1600, true);
    std::string plainFile = ReadHostFile("drive_c/FILES/LABELS.NEW");
    unlink("drive_c/FILES/LABELS.NEW");
    WriteOutcome ahead = WritePattern(true, 1600, 1600, true);
    std::string aheadFile = ReadHostFile("drive_c/FILES/LABELS.NEW");
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, before);
    // The second buffer of 64 KiB crosses the limit: stdio hands it over
    // at the 1,025th record.
    EXPECT_EQ(plain.failedWrite, 1025u);
    EXPECT_EQ(ahead.failedWrite, 1025u);
    EXPECT_EQ(plain.closed, -1);
    EXPECT_EQ(ahead.closed, -1);
    EXPECT_EQ(aheadFile.size(), 100000u);
    EXPECT_EQ(aheadFile, plainFile);
}

TEST_F(FileTest, NoStreamIsWrittenAheadUnderAWriteFaultOrOnceWritten)
{
    PatternSource source = {128, 0, 0, nullptr};
    FILE *f = DosOpen("C:\\FILES\\LABELS.NEW", "wb");
    ASSERT_NE(f, nullptr);
    // Its writes are calls of their own where a fault names them.
    FaultInject(FAULT_WRITE, "LABELS.NEW", true);
    EXPECT_FALSE(DosWriteAhead(f, ProducePattern, &source));
    FaultClearAll();
    unsigned char record[128] = {};
    ASSERT_EQ(DosWrite(record, 128, 1, f), 1u);
    EXPECT_FALSE(DosWriteAhead(f, ProducePattern, &source));  // written already
    EXPECT_EQ(source.next, 0u);
    ASSERT_EQ(DosClose(f), 0);
    EXPECT_EQ(ReadHostFile("drive_c/FILES/LABELS.NEW"), std::string(128, '\0'));
}

// In a child process of its own: a writer that reads a held stream slowly,
// and the program ends long before it is done. The handler taken first runs
// last, after the layer's own; a writer still at work then ends the process
// with status 9.
static std::atomic<bool> Ending;

static void NoteTheEnd()
{
    Ending = true;
    usleep(20000);
}

static size_t ProduceUntilTheEnd(void *context, unsigned char *buf, size_t room)
{
    if (Ending)
        _exit(9);
    return ProducePattern(context, buf, room);
}

static void EndWhileWritingAhead()
{
    atexit(NoteTheEnd);
    FILE *source = DosOpen("C:\\FILES\\SOURCE.BIN", "rb");
    if (source == nullptr)
        _exit(2);
    size_t length = 0;
    const unsigned char *held = DosHoldWhole(source, &length);
    if (held == nullptr)
        _exit(3);
    FILE *f = DosOpen("C:\\FILES\\LABELS.NEW", "wb");
    static PatternSource slow = {length, 0, 2000, held};
    if (f == nullptr || !DosWriteAhead(f, ProduceUntilTheEnd, &slow))
        _exit(4);
    exit(5);
}

TEST_F(FileTest, TheEndOfTheProgramStopsTheWriterBeforeItsSourceGoes)
{
    // A process of its own, so that the layer's exit handler is taken after
    // the child's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WriteHostFile("drive_c/FILES/SOURCE.BIN", Pattern(4 << 20));
    // The writer needs about 130 ms for the source: it is at work when the
    // program ends.
    EXPECT_EXIT(EndWhileWritingAhead(), ::testing::ExitedWithCode(5), "");
}

// A large file is read whole by two threads, each its own blocks. What is
// held is the file, read by one thread or two; a file that shrank after it
// was opened is not held, whichever thread met its end.
TEST_F(FileTest, AHeldFileIsTheFileWhetherOneThreadOrTwoReadIt)
{
    const size_t sizes[] = {64 * 1024 - 128, (3u << 19) + 128};
    for (size_t size : sizes)
        for (bool refused : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (refused ? " bytes, one thread" : " bytes"));
            WriteHostFile("drive_c/FILES/SOURCE.BIN", Pattern(size));
            WorkRefuseThreads(refused);
            FILE *source = DosOpen("C:\\FILES\\SOURCE.BIN", "rb");
            ASSERT_NE(source, nullptr);
            size_t length = 0;
            const unsigned char *held = DosHoldWhole(source, &length);
            ASSERT_NE(held, nullptr);
            EXPECT_EQ(length, size);
            EXPECT_TRUE(std::string((const char *)held, length) == Pattern(size));
            EXPECT_EQ(DosClose(source), 0);

            source = DosOpen("C:\\FILES\\SOURCE.BIN", "rb");
            ASSERT_NE(source, nullptr);
            ASSERT_EQ(truncate("drive_c/FILES/SOURCE.BIN", (off_t)(size / 3)), 0);
            EXPECT_EQ(DosHoldWhole(source, &length), nullptr);
            EXPECT_EQ(DosClose(source), 0);
            WorkRefuseThreads(false);
        }
}

// A file read once keeps only the blocks in use, and the pages of those it
// leaves behind go to the blocks read next: every byte must still be the
// file's, up to a last block that ends inside a page, and a block gone
// behind reads again when it is asked for.
TEST_F(FileTest, AFileReadOnceGivesItsBytesWhileItsBlocksMoveOn)
{
    const size_t block = 64 * 1024;
    const size_t size = 6 * block + 1000;
    const std::string bytes = Pattern(size);
    WriteHostFile("drive_c/FILES/ONCE.BIN", bytes);
    FILE *f = DosOpen("C:\\FILES\\ONCE.BIN", "rb");
    ASSERT_NE(f, nullptr);
    DosReadOnce(f);
    char record[128];
    for (size_t at = 0; at + 128 <= size; at += 128) {
        // As the check peeks: a block's worth ahead of the record read.
        if (at % block == 0 && at + block < size) {
            std::string ahead(128, '\0');
            ASSERT_EQ(DosPeek(f, (int32_t)(at + block), &ahead[0], 128), 128u) << at;
            ASSERT_EQ(ahead, bytes.substr(at + block, 128)) << at;
        }
        ASSERT_EQ(DosReadAt(f, (int32_t)at, record, 128), READ_AT_DONE) << at;
        ASSERT_EQ(std::string(record, 128), bytes.substr(at, 128)) << at;
    }
    std::string tail(size % 128, '\0');
    EXPECT_EQ(DosPeek(f, (int32_t)(size - tail.size()), &tail[0], tail.size()), tail.size());
    EXPECT_EQ(tail, bytes.substr(size - tail.size()));
    const size_t behind[] = {0, 2 * block + 128, 3 * block - 128};
    for (size_t at : behind) {
        ASSERT_EQ(DosReadAt(f, (int32_t)at, record, 128), READ_AT_DONE) << at;
        EXPECT_EQ(std::string(record, 128), bytes.substr(at, 128)) << at;
    }
    EXPECT_EQ(DosClose(f), 0);
}

TEST_F(FileTest, MemoryBlocks)
{
    EXPECT_EQ(DosObtainPages(0), nullptr);
    void *block = DosObtainPages(65532);
    ASSERT_NE(block, nullptr);
    memset(block, 0xAB, 65532);
    DosReleasePages(block, 65532);
}

}  // namespace
