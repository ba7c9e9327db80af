// Descriptions from inside the uploads: the rule that makes a DIZ a
// description, archives of every kind made here through libarchive's own
// writer (and a ZIP put together by hand where a member must claim more
// than it holds) imported on a board, and the bounds of the reading.
#include <gtest/gtest.h>
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "labeltool/archive_descriptions.h"
#include "labeltool_child.h"
#include "platform/archive_text.h"

namespace {

// ---- Archives made by the test ------------------------------------------------------

struct Member {
    // The name goes into the archive exactly as given, so a case can store "./FILE_ID.DIZ",
    // "SUB/FILE_ID.DIZ" or a name in lower case.
    std::string name;
    // May hold NULs or high bytes, as its length comes from size() and not from a terminator.
    std::string bytes;
};

// WriteArchive turns each value into a libarchive format, with a gzip filter or ZIP encryption
// where the form needs it. A new value needs its own case there, or the archive is opened without
// a format.
enum ArchiveForm { FORM_ZIP, FORM_ZIP_ENCRYPTED, FORM_7Z, FORM_TAR, FORM_TAR_GZ };

// Bytes that no compressor makes smaller.
std::string Noise(size_t length)
{
    std::string noise;
    // The fixed seed gives the same bytes on every run, so an archive of noise comes out about the
    // same size each time and a cut or a bound falls where the case expects it.
    uint32_t state = 12345;
    for (size_t i = 0; i < length; i++) {
        // The unsigned arithmetic wraps modulo 2^32, which is well defined. The byte is taken from
        // the top of the state because the low bits of such a generator repeat after short
        // periods.
        state = state * 1103515245u + 12345u;
        noise.push_back((char)(state >> 24));
    }
    return noise;
}

// Frees the writer however the test leaves it.
struct Writer {
    // A failed ASSERT returns from the middle of a function, so the release hangs on scope and not
    // on reaching the last line.
    struct archive *a = archive_write_new();
    ~Writer() { archive_write_free(a); }
};

// Builds the archive in the order libarchive requires: format, then options or filter, then open,
// then a header and its data for each member, then close. It returns void because the ASSERT
// macros need that. A failure leaves only this function, so the caller carries on and fails at its
// own checks.
void WriteArchive(const std::string &hostPath, ArchiveForm form, const std::vector<Member> &members)
{
    Writer writer;
    struct archive *a = writer.a;
    ASSERT_NE(a, nullptr);
    switch (form) {
    case FORM_ZIP: ASSERT_EQ(archive_write_set_format_zip(a), ARCHIVE_OK); break;
    case FORM_ZIP_ENCRYPTED:
        ASSERT_EQ(archive_write_set_format_zip(a), ARCHIVE_OK);
        // The option is addressed to the zip module, so the format must already be set when it is
        // given.
        ASSERT_EQ(archive_write_set_options(a, "zip:encryption=zipcrypt"), ARCHIVE_OK);
        ASSERT_EQ(archive_write_set_passphrase(a, "secret"), ARCHIVE_OK);
        break;
    case FORM_7Z: ASSERT_EQ(archive_write_set_format_7zip(a), ARCHIVE_OK); break;
    case FORM_TAR: ASSERT_EQ(archive_write_set_format_ustar(a), ARCHIVE_OK); break;
    case FORM_TAR_GZ:
        ASSERT_EQ(archive_write_set_format_ustar(a), ARCHIVE_OK);
        // The filter wraps the whole tar stream and not each member, so a reader can reach a later
        // member only by unpacking all that stands before it. The unpacking and reading bounds
        // below are tested with this form for that reason.
        ASSERT_EQ(archive_write_add_filter_gzip(a), ARCHIVE_OK);
        break;
    }
    ASSERT_EQ(archive_write_open_filename(a, hostPath.c_str()), ARCHIVE_OK) << archive_error_string(a);
    for (const Member &member : members) {
        struct archive_entry *entry = archive_entry_new();
        // Takes over the entry at once, so it is freed at the end of each round and also when one
        // of the ASSERTs below returns.
        std::unique_ptr<struct archive_entry, void (*)(struct archive_entry *)> freed(entry, archive_entry_free);
        archive_entry_set_pathname(entry, member.name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The size has to be known before the header is written: a ustar header carries it, and
        // the data that follows is held to it.
        archive_entry_set_size(entry, (la_int64_t)member.bytes.size());
        // A fixed time, so that the archive does not depend on when the test runs.
        archive_entry_set_mtime(entry, 800000000, 0);
        ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
        ASSERT_EQ(archive_write_data(a, member.bytes.data(), member.bytes.size()), (la_ssize_t)member.bytes.size());
    }
    // Closing writes what ends the archive, such as a ZIP's central directory, and flushes the
    // filter. Doing it here lets a failure show, as the destructor of Writer ignores the result.
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
}

// Low byte first, the byte order of ZIP fields, whatever the order of the host.
void Put16(std::string *out, uint16_t value)
{
    out->push_back((char)(value & 0xFF));
    out->push_back((char)(value >> 8));
}

// The low half goes first: 0x04034B50 becomes the bytes 50 4B 03 04, which is "PK" followed by 3
// and 4.
void Put32(std::string *out, uint32_t value)
{
    Put16(out, (uint16_t)(value & 0xFFFF));
    Put16(out, (uint16_t)(value >> 16));
}

// A ZIP of one stored FILE_ID.DIZ that claims `claimed` bytes, and has them:
// `first` and then a hole of zeros, which the file system keeps without
// disk. Its CRC is left 0: a reader meets it only at the member's end.
void WriteClaimingZip(const std::string &hostPath, const std::string &first, uint32_t claimed)
{
    // The name is 11 bytes long. With the 30 fixed bytes before it the local header takes 41, so
    // the member's data starts at offset 41.
    const std::string name = "FILE_ID.DIZ";
    std::string local;
    Put32(&local, 0x04034B50);
    Put16(&local, 10);    // version needed
    Put16(&local, 0);     // flags
    Put16(&local, 0);     // stored
    Put16(&local, 0);     // time
    // The date packs the day into the low five bits, the month into the next four and the years
    // since 1980 above them: 0x21 is day 1, month 1, year 0.
    Put16(&local, 0x21);  // 1980-01-01
    Put32(&local, 0);     // CRC
    // Compressed and uncompressed size, equal because the member is stored.
    Put32(&local, claimed);
    Put32(&local, claimed);
    Put16(&local, (uint16_t)name.size());
    Put16(&local, 0);
    local += name;
    std::string central;
    // The central entry repeats the name, sizes and method of the local header. The two must
    // agree, since a reader may go by either.
    Put32(&central, 0x02014B50);
    Put16(&central, 10);
    Put16(&central, 10);
    Put16(&central, 0);
    Put16(&central, 0);
    Put16(&central, 0);
    Put16(&central, 0x21);
    Put32(&central, 0);
    Put32(&central, claimed);
    Put32(&central, claimed);
    Put16(&central, (uint16_t)name.size());
    Put16(&central, 0);  // extra
    Put16(&central, 0);  // comment
    Put16(&central, 0);  // disk
    Put16(&central, 0);  // internal attributes
    Put32(&central, 0);  // external attributes
    Put32(&central, 0);  // offset of the local header
    central += name;
    // For a claim of 3 GiB this is 41 + 3221225472 = 3221225513, which still fits the 32-bit
    // offset field, so no ZIP64 records are needed. A claim close to 4 GiB would wrap here.
    uint32_t centralAt = (uint32_t)local.size() + claimed;
    std::string end;
    // The end record counts one entry on this disk and one in all, then gives the size and the
    // offset of the central directory.
    Put32(&end, 0x06054B50);
    Put16(&end, 0);
    Put16(&end, 0);
    Put16(&end, 1);
    Put16(&end, 1);
    Put32(&end, (uint32_t)central.size());
    Put32(&end, centralAt);
    Put16(&end, 0);
    int fd = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // `first` must be no longer than `claimed`, or the directory written below would overwrite its
    // tail.
    std::string head = local + first;
    ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), (ssize_t)head.size());
    std::string tail = central + end;
    // Writing beyond the end of the file makes the hole: the bytes between the head and centralAt
    // read as zeros, and the file takes its full length without a call to extend it.
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), (off_t)centralAt), (ssize_t)tail.size());
    close(fd);
}

// ---- The description rule --------------------------------------------------------------

TEST(ArchiveDescriptions, TheFirstLineThatIsNotBlankTrimmedWithBlanksMadeOneAndCutAtABlank)
{
    const std::string u = "\xC3\xBC";  // ü in UTF-8, 0x81 in code page 437
    // Twenty-one letters with 20 blanks between them are 41 characters in 62 bytes. The 40th
    // character is a blank, so the cut keeps 39 characters, which are 20 letters and 19 blanks,
    // one byte each in code page 437. A cut by bytes would stop far earlier.
    std::string twentyOne, twenty;
    for (int i = 0; i < 21; i++)
        twentyOne += (i > 0 ? " " : "") + u;
    for (int i = 0; i < 20; i++)
        twenty += (i > 0 ? " " : "") + std::string("\x81");
    // A cut falls back to the last blank that leaves at most 39 characters. "Telecommunications
    // programme for everyone" has 41, and its 39th lies inside the last word, so the 32 before
    // that word stay. Whether a text is UTF-8 is decided for the whole of it and not by line: one
    // later line of code page 437 bytes leaves the first line unconverted.
    const struct {
        const char *what;
        std::string diz;
        std::string description;
        // How many characters had no code page 437 byte and became "?", as the euro sign does.
        int unheld;
    } cases[] = {
        {"the first line", "  Alpha tool 1.0  \r\nMore about it\r\n", "Alpha tool 1.0", 0},
        {"blank lines and one of controls first", "\r\n \t \r\n\x1B\x1B\r\n\nBravo\n", "Bravo", 0},
        {"runs of blanks", "Charlie \t  the   third", "Charlie the third", 0},
        {"lone CR line ends", "\rDelta\rEcho", "Delta", 0},
        {"a blank at the 40th character", "The quick brown fox jumps over the lazy dog again",
         "The quick brown fox jumps over the lazy", 0},
        {"cut at the last blank", "Telecommunications programme for everyone", "Telecommunications programme for", 0},
        {"no blank: cut at 39", std::string(45, 'X'), std::string(39, 'X'), 0},
        {"39 characters stay", std::string(38, 'Y') + "!", std::string(38, 'Y') + "!", 0},
        {"code page 437 as written", "Caf\x82 \xC9\xCD\xBB\r\n", "Caf\x82 \xC9\xCD\xBB", 0},
        {"UTF-8 converted",
         "Gr" + u +
             "\xC3\x9F"
             "e\r\n",
         "Gr\x81\xE1"
         "e",
         0},
        {"UTF-8 without a code page 437 byte", "5 \xE2\x82\xAC\r\n", "5 ?", 1},
        {"UTF-8 cut by characters, not bytes", twentyOne, twenty, 0},
        {"UTF-8 on a line only, the rest code page 437", "Gr" + u + "\r\n\xB0\xB1\xB2\r\n", "Gr" + u, 0},
        {"Ctrl-Z ends the text",
         "\r\n\x1A"
         "Foxtrot\r\n",
         "", 0},
        {"a NUL ends a line", std::string("Golf\0junk", 9), "Golf", 0},
        {"nothing", "", "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ListedDescription description;
        // The length is passed along because a DIZ may contain NULs, as in the case where one ends
        // the line.
        DescriptionOfDiz(c.diz.data(), c.diz.size(), &description);
        EXPECT_EQ(std::string(description.text), c.description);
        EXPECT_EQ(description.unheld, c.unheld);
    }
}

// ---- Through import -------------------------------------------------------------------

const std::string DIZ_A = "  Alpha tool 1.0\r\n\r\nThe rest of its lines\r\n";

// Every kind of archive a board gets, each with its description or with
// none, imported: the description byte for byte, a line on standard error
// for each archive that cannot be read, none for the rest.
TEST_F(LabelTool, ImportDescribesEachNewFileByTheDescriptionInsideIt)
{
    board.WriteDefaultConfig();
    board.MakeDir("FILES");
    // Placed before the DIZ in several archives, so that the search has to get past another member
    // to find it.
    const std::string readme(3000, 'r');
    // E.ZIP stores DESC.SDI first, which shows that preference and not position decides between
    // the two names. L.ZIP has a DIZ of its own that must lose to the line in DESCRIPT.ION.
    struct {
        const char *name;
        ArchiveForm form;
        std::vector<Member> members;
    } archives[] = {
        {"A.ZIP", FORM_ZIP, {{"FILE_ID.DIZ", DIZ_A}}},
        {"B.ZIP", FORM_ZIP, {{"README.TXT", readme}, {"file_id.diz", "Bravo, found in any case\r\n"}}},
        {"C.ZIP", FORM_ZIP, {{"README.TXT", readme}, {"SUB/FILE_ID.DIZ", "Not at the top level\r\n"}}},
        {"D.ZIP", FORM_ZIP, {{"DESC.SDI", "Delta from DESC.SDI\r\n"}}},
        {"E.ZIP", FORM_ZIP, {{"desc.sdi", "Second choice\r\n"}, {"FILE_ID.DIZ", "Echo, the first choice\r\n"}}},
        {"F.7Z", FORM_7Z, {{"README.TXT", readme}, {"FILE_ID.DIZ", "Foxtrot in a 7z\r\n"}}},
        {"G.TAR", FORM_TAR, {{"./FILE_ID.DIZ", "Golf in a tar\n"}}},
        {"H.TGZ", FORM_TAR_GZ, {{"README.TXT", readme}, {"FILE_ID.DIZ", "Hotel in a tar.gz\n"}}},
        {"J.ZIP", FORM_ZIP_ENCRYPTED, {{"FILE_ID.DIZ", "Juliett, encrypted\r\n"}}},
        {"L.ZIP", FORM_ZIP, {{"FILE_ID.DIZ", "The author's words\r\n"}}},
    };
    for (const auto &a : archives)
        WriteArchive(board.OnC(std::string("FILES/") + a.name), a.form, a.members);
    // Truncated in its first member, before the FILE_ID.DIZ that follows it.
    WriteArchive(board.InHome("whole.zip"), FORM_ZIP, {{"README.TXT", Noise(20000)}, {"FILE_ID.DIZ", "India\r\n"}});
    // The noise takes about 20000 bytes even when compressed, so 5000 bytes end inside README.TXT
    // and the central directory is gone too. The whole archive lies in the home directory, outside
    // the imported one, and so gets no label.
    board.WriteText(board.OnC("FILES/I.ZIP"), ReadFile(board.InHome("whole.zip")).substr(0, 5000));
    // A member of 3 GiB, of which only the first line is not zeros.
    const uint32_t claimed = 3u << 30;
    WriteClaimingZip(board.OnC("FILES/K.ZIP"), "Kilo, whose DIZ claims 3 GiB\r\n", claimed);
    // Larger than one read and with the wanted name in its text, yet it must yield neither a
    // description nor a line on standard error.
    board.WriteText(board.OnC("FILES/NOTES.TXT"), "FILE_ID.DIZ is in no text file\r\n" + std::string(100000, 'n'));
    board.WriteText(board.OnC("FILES/DESCRIPT.ION"), Dos("L.ZIP The sysop's own words\n"));
    const int32_t fileTime = UtcStamp(1995, 5, 6, 7, 8, 9), dirTime = UtcStamp(1995, 6, 7);
    const char *const names[] = {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP", "E.ZIP", "F.7Z",     "G.TAR",
                                 "H.TGZ", "I.ZIP", "J.ZIP", "K.ZIP", "L.ZIP", "NOTES.TXT"};
    for (const char *name : names)
        SetModifiedTime(board.OnC(std::string("FILES/") + name), fileTime);
    // Set after all the files are in place, because creating a file in a directory changes the
    // directory's own time.
    SetModifiedTime(board.OnC("FILES"), dirTime);

    ToolRun run = Run({"import", "C:\\FILES"});
    // Archives that cannot be read do not make the import fail: I.ZIP and J.ZIP cost a line each
    // and the status stays 0.
    ASSERT_EQ(run.status, 0) << run.err;
    const struct {
        const char *name;
        std::string description;
    } expected[] = {
        {"A.ZIP", "Alpha tool 1.0"},
        {"B.ZIP", "Bravo, found in any case"},
        {"C.ZIP", ""},
        {"D.ZIP", "Delta from DESC.SDI"},
        {"E.ZIP", "Echo, the first choice"},
        {"F.7Z", "Foxtrot in a 7z"},
        {"G.TAR", "Golf in a tar"},
        {"H.TGZ", "Hotel in a tar.gz"},
        {"I.ZIP", ""},
        {"J.ZIP", ""},
        {"K.ZIP", "Kilo, whose DIZ claims 3 GiB"},
        {"L.ZIP", "The sysop's own words"},
        {"NOTES.TXT", ""},
    };
    // The directory's label comes first, then the files in order of name. DESCRIPT.ION is a source
    // of descriptions and has no record here.
    std::vector<LabelRecord> records = {RawRecord("C:\\FILES", "", dirTime, 0)};
    for (const auto &e : expected) {
        std::string host = board.OnC(std::string("FILES/") + e.name);
        struct stat st;
        ASSERT_EQ(stat(host.c_str(), &st), 0);
        // A label's size holds no more than 2 GiB less a byte (K.ZIP's 3 GiB).
        int32_t size = st.st_size > INT32_MAX ? INT32_MAX : (int32_t)st.st_size;
        records.push_back(RawRecord(std::string("C:\\FILES\\") + e.name, e.description, fileTime, size));
    }
    // Compares the whole label file byte for byte, so order, times, sizes and descriptions are all
    // checked at once.
    EXPECT_EQ(Labels(), Bytes(records));
    // Picks the last line: the search starts before the final newline, finds the one that ends the
    // line above and steps past it. With a single line rfind gives npos, and npos + 1 is 0, the
    // start. The 8 are A, B, D, E, F, G, H and K, as L.ZIP took its words from DESCRIPT.ION.
    EXPECT_EQ(run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1),
              "14 labels added (13 files, 1 directory); 0 names skipped; 0 labels already present; "
              "8 descriptions from archives\n");
    // The truncated one in libarchive's words, which this test does not fix.
    const std::string truncated = "korvant-labels: C:\\FILES\\I.ZIP: no description from the archive: ";
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    ASSERT_EQ(run.err.rfind(truncated, 0), 0u) << run.err;
    size_t lineEnd = run.err.find('\n');
    ASSERT_NE(lineEnd, std::string::npos);
    // Some reason must follow the prefix, whatever its wording.
    EXPECT_GT(lineEnd, truncated.size());
    // The rest must be exactly the line for J.ZIP, which also proves that C.ZIP, K.ZIP and
    // NOTES.TXT produced no message.
    EXPECT_EQ(run.err.substr(lineEnd + 1),
              "korvant-labels: C:\\FILES\\J.ZIP: no description from the archive: its FILE_ID.DIZ is encrypted\n");
}

// ---- The bounds --------------------------------------------------------------------------

const char *const WANTED[] = {"FILE_ID.DIZ", "DESC.SDI"};

// A directory of its own for each test, removed with its contents when the object goes, also after
// a failed ASSERT.
struct Scratch {
    std::string dir;
    Scratch()
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/korvant-archives-XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~Scratch()
    {
        std::string command = "rm -rf '" + dir + "'";
        if (system(command.c_str()) != 0)
            perror("rm");
    }
};

TEST(ArchiveBounds, AMemberIsReadNoFurtherThan64KiBWhateverItClaims)
{
    Scratch scratch;
    std::string path = scratch.dir + "/K.ZIP";
    WriteClaimingZip(path, "Kilo\r\n", 3u << 30);
    // Static keeps a buffer of this size off the stack.
    static char text[ARCHIVE_TEXT_MAX];
    ArchiveText found;
    ReadArchiveText(path.c_str(), WANTED, 2, text, &found);
    ASSERT_EQ(found.outcome, ARCHIVE_TEXT_READ) << found.reason;
    // An index into WANTED, whose order is the order of preference: 0 is FILE_ID.DIZ.
    EXPECT_EQ(found.member, 0);
    EXPECT_EQ(found.length, 65536u);
    // Only the first six bytes are compared, with an explicit length, because the rest of the 64
    // KiB are zeros from the hole.
    EXPECT_EQ(std::string(text, 6), "Kilo\r\n");
    // LastArchiveReadCost describes the latest ReadArchiveText call, so it has to be checked
    // before another one is made.
    EXPECT_EQ(LastArchiveReadCost.memberBytes, 65536u);
    EXPECT_EQ(LastArchiveReadCost.entries, 1);
    EXPECT_EQ(LastArchiveReadCost.opens, 1);
    // The member's 64 KiB, the directory, the headers and a few blocks read
    // ahead: nothing like the 3 GiB.
    EXPECT_LT(LastArchiveReadCost.fileBytes, 2 * 65536);
}

TEST(ArchiveBounds, AFileThatIsNoArchiveCostsOneOpenAndItsFirstBytes)
{
    Scratch scratch;
    const struct {
        const char *what;
        std::string bytes;
        // The bytes expected to be read from the file: 262 of more than 100000 for the long text,
        // and all 2 of the short one. The -1 marks the case whose file is made by libarchive below
        // and whose count is not checked.
        int64_t read;
    } cases[] = {
        {"a text", "FILE_ID.DIZ\r\n" + std::string(100000, 't'), 262},
        {"a short one", "PK", 2},
        {"a gzip of a text, no tar", "", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = scratch.dir + "/file";
        if (c.read >= 0) {
            // The stream is a temporary, closed at the end of this statement, so the bytes are in
            // the file before it is read.
            std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        } else {
            Writer writer;
            struct archive *a = writer.a;
            // The raw format adds no headers of its own and takes a single entry, so the result is
            // a plain gzip file of the text.
            archive_write_set_format_raw(a);
            archive_write_add_filter_gzip(a);
            ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
            struct archive_entry *entry = archive_entry_new();
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_pathname(entry, "news");
            archive_write_header(a, entry);
            std::string news = "News of the day\n";
            archive_write_data(a, news.data(), news.size());
            archive_entry_free(entry);
            archive_write_close(a);
        }
        static char text[ARCHIVE_TEXT_MAX];
        ArchiveText found;
        ReadArchiveText(path.c_str(), WANTED, 2, text, &found);
        // Being able to undo the gzip is not enough: what comes out is no tar, so the outcome is
        // the same as for a plain text.
        EXPECT_EQ(found.outcome, ARCHIVE_NOT_AN_ARCHIVE) << found.reason;
        EXPECT_EQ(LastArchiveReadCost.opens, 1);
        if (c.read >= 0) {
            EXPECT_EQ(LastArchiveReadCost.fileBytes, c.read);
            EXPECT_EQ(LastArchiveReadCost.entries, 0);
        }
    }
}

// Past a bound the search stops with its reason; right at it, it does not.
TEST(ArchiveBounds, EntriesUnpackingAndReadingStopAtTheirBounds)
{
    Scratch scratch;
    // Exactly at the bound, so every entry is examined and the outcome is that the text is absent,
    // with no reason given.
    std::vector<Member> thousand;
    for (int i = 0; i < 1000; i++)
        thousand.push_back({"F" + std::to_string(i) + ".TXT", "x"});
    // The DIZ is entry 1001, so the search has to stop just before the member that would have
    // answered it.
    std::vector<Member> more = thousand;
    more.push_back({"FILE_ID.DIZ", "Beyond the thousand\r\n"});
    // The two large cases hit different bounds. 65 MiB of zeros shrink to very little, so few
    // bytes are read from the file but more than 64 MiB would be unpacked. 5 MiB of noise stay far
    // below 64 MiB unpacked but do not shrink, so the reading budget runs out first.
    const struct {
        const char *what;
        ArchiveForm form;
        std::vector<Member> members;
        ArchiveTextOutcome outcome;
        std::string reason;
    } cases[] = {
        {"a thousand entries", FORM_ZIP, thousand, ARCHIVE_TEXT_ABSENT, ""},
        {"one more", FORM_ZIP, more, ARCHIVE_TEXT_UNREADABLE,
         "more than 1000 entries, of which only the first were examined"},
        {"65 MiB to unpack before it",
         FORM_TAR_GZ,
         {{"BIG.DAT", std::string(65 << 20, '\0')}, {"FILE_ID.DIZ", "After the big one\n"}},
         ARCHIVE_TEXT_UNREADABLE,
         "more than 64 MiB of other members would have to be unpacked"},
        {"5 MiB to read before it",
         FORM_TAR_GZ,
         {{"NOISE.DAT", Noise(5 << 20)}, {"FILE_ID.DIZ", "After the noise\n"}},
         ARCHIVE_TEXT_UNREADABLE,
         "more of it would have to be read than a description is worth"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every round writes to the same path, each archive replacing the one before.
        std::string path = scratch.dir + "/archive";
        WriteArchive(path, c.form, c.members);
        static char text[ARCHIVE_TEXT_MAX];
        ArchiveText found;
        ReadArchiveText(path.c_str(), WANTED, 2, text, &found);
        EXPECT_EQ(found.outcome, c.outcome);
        EXPECT_EQ(std::string(found.reason), c.reason);
        // Holds for every case, stopped or not: the limits apply to the work done and not just to
        // the outcome reported.
        EXPECT_LE(LastArchiveReadCost.entries, ARCHIVE_ENTRIES_EXAMINED);
        EXPECT_LE(LastArchiveReadCost.fileBytes, ARCHIVE_READ_BUDGET);
    }
}

}  // namespace

namespace {

// ---- describe ----------------------------------------------------------------------------

const std::string HELD = "korvant-labels: another run of korvant holds this board\n";

TEST_F(LabelTool, DescribeSetsOneLabelsDescriptionAndShowsIt)
{
    board.WriteDefaultConfig();
    // Each label is a path, a description, a time in seconds since 1970 and a size, as the output
    // below shows: 1 prints as 1970-01-01T00:00:01Z.
    board.WriteLabels(
        {{"C:\\FILES", "Files", 7, 0}, {"C:\\FILES\\A.ZIP", "Old words", 1, 5}, {"C:\\FILES\\B.ZIP", "Bravo", 2, 6}});
    // The path is given in lower case with forward slashes and must still find C:\FILES\A.ZIP,
    // whose stored spelling stays as it was.
    ToolRun set = Run({"describe", "c:/files/a.zip",
                       "Gr\xC3\xBC\xC3\x9F"
                       "e aus K\xC3\xB6ln"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.err, "");
    // The change is shown as the old label and then the new one, in UTF-8, though the file holds
    // code page 437.
    EXPECT_EQ(set.out, "changed\tC:\\FILES\\A.ZIP\tOld words\t1970-01-01T00:00:01Z\t5\n"
                       "to\tC:\\FILES\\A.ZIP\tGr\xC3\xBC\xC3\x9F"
                       "e aus K\xC3\xB6ln\t1970-01-01T00:00:01Z\t5\n");
    // Only the one description differs: time, size and the neighbouring labels stay. The three
    // letters outside ASCII are stored as the single bytes 81, E1 and 94.
    EXPECT_EQ(Labels(), Bytes({RawRecord("C:\\FILES", "Files", 7, 0),
                               RawRecord("C:\\FILES\\A.ZIP",
                                         "Gr\x81\xE1"
                                         "e aus K\x94ln",
                                         1, 5),
                               RawRecord("C:\\FILES\\B.ZIP", "Bravo", 2, 6)}));
    // With no text after the path, describe only prints. A trailing backslash on a directory does
    // not keep its label from being found.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } shown[] = {
        {{"describe", "C:\\FILES\\A.ZIP"},
         "Gr\xC3\xBC\xC3\x9F"
         "e aus K\xC3\xB6ln\n"},
        {{"describe", "C:\\Files\\"}, "Files\n"},
        {{"describe", "C:\\FILES\\B.ZIP"}, "Bravo\n"},
    };
    for (const auto &s : shown) {
        SCOPED_TRACE(s.args[1]);
        ToolRun run = Run(s.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, s.out);
        EXPECT_EQ(run.err, "");
    }

    // Exactly 39 characters, and after "--" a text that starts with "-".
    const std::string longest = "Thirty-nine characters fit the label.."
                                "!";
    ASSERT_EQ(longest.size(), 39u);
    // The text is the last argument in both forms, with and without "--", so args.back() is what
    // the label must show afterwards.
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"describe", "C:\\FILES\\B.ZIP", longest}, {"describe", "C:\\FILES\\B.ZIP", "--", "-=[ Bravo ]=-"}}) {
        ToolRun run = Run(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Run({"describe", "C:\\FILES\\B.ZIP"}).out, args.back() + "\n");
    }
    // The same text again changes nothing and says nothing.
    ToolRun same = Run({"describe", "C:\\FILES\\B.ZIP", "--", "-=[ Bravo ]=-"});
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, "");
}

TEST_F(LabelTool, DescribeRefusesWhatNoDescriptionHoldsAndAPathWithoutALabel)
{
    board.WriteDefaultConfig();
    board.WriteLabels({{"C:\\FILES\\A.ZIP", "Alpha", 1, 5}});
    const std::string before = Labels();
    const std::string forty(40, 'F');
    // The refusals name the text or the path at fault, with a control character written as \x09 so
    // that the message stays on one line. The path C:\FILES\A.ZI shows that a label is matched by
    // its whole path and not by a beginning.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"describe", "C:\\FILES\\A.ZIP", forty},
         "korvant-labels: " + forty + ": 40 characters, more than the 39 of a description; no description changed\n"},
        {{"describe", "C:\\FILES\\A.ZIP", "5 \xE2\x82\xAC"},
         "korvant-labels: 5 \xE2\x82\xAC: U+20AC \xE2\x82\xAC has no code page 437 byte; no description changed\n"},
        {{"describe", "C:\\FILES\\A.ZIP", "two\tcolumns"},
         "korvant-labels: two\\x09columns: a control character, which no list can show; no description "
         "changed\n"},
        {{"describe", "C:\\FILES\\NONE.ZIP", "Nothing"},
         "korvant-labels: C:\\FILES\\NONE.ZIP: no label has this path\n"},
        {{"describe", "C:\\FILES\\NONE.ZIP"}, "korvant-labels: C:\\FILES\\NONE.ZIP: no label has this path\n"},
        {{"describe", "C:\\FILES\\A.ZI"}, "korvant-labels: C:\\FILES\\A.ZI: no label has this path\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back());
        ToolRun run = Run(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        // Compared after every refusal, so a partial write in any case would show.
        EXPECT_EQ(Labels(), before);
    }
}

// While a run holds the board, describe changes nothing and says why; it
// shows a description all the same, as that changes nothing.
TEST_F(LabelTool, DescribeWaitsForNoOneAndChangesNothingWhileTheBoardIsLocked)
{
    board.WriteDefaultConfig();
    board.WriteLabels({{"C:\\FILES\\A.ZIP", "Alpha", 1, 5}});
    const std::string before = Labels();
    // Two directories can carry a lock, the board's home and BBS on its drive C, and either one
    // alone must stop the change.
    for (const std::string &dir : {board.home, board.OnC("BBS")}) {
        SCOPED_TRACE(dir);
        // Lives for one round, so each directory is tried by itself and neither is held when the
        // loop is over.
        LockHolder holder(dir);
        // Without the lock in hand the refusal below would prove nothing.
        ASSERT_TRUE(holder.held);
        ToolRun run = Run({"describe", "C:\\FILES\\A.ZIP", "Changed under a run"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, HELD);
        EXPECT_EQ(Labels(), before);
        ToolRun shown = Run({"describe", "C:\\FILES\\A.ZIP"});
        EXPECT_EQ(shown.status, 0);
        EXPECT_EQ(shown.out, "Alpha\n");
    }
    // The same kind of change goes through once the locks are gone, so it was the lock and not the
    // arguments that stopped it.
    ToolRun free = Run({"describe", "C:\\FILES\\A.ZIP", "Changed after the run"});
    EXPECT_EQ(free.status, 0) << free.err;
    EXPECT_EQ(Labels(), Bytes({RawRecord("C:\\FILES\\A.ZIP", "Changed after the run", 1, 5)}));
    // Neither the refused runs nor the successful one may leave a temporary file beside the
    // labels.
    EXPECT_EQ(TemporaryFilesIn(board.OnC("BBS")), std::vector<std::string>());
}

}  // namespace
