// korvant-labels import on a board made from a Linux tree: which names a
// DOS board can hold, the directories' own labels, descriptions in UTF-8,
// and a first run of korvant on what import alone made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "labeltool/code_page.h"
#include "labeltool/dos_names.h"
#include "labeltool_child.h"

namespace {

// ---- DOS names ------------------------------------------------------------------

TEST(DosNames, ANameIsEightAndThreeOfTheCharactersDosAllows)
{
    // A null reason marks a name that must be accepted; otherwise the text must match exactly. The
    // cases also fix which fault is named when several could apply: NEWS.DEBIAN.GZ has a long
    // middle part but is refused for its second dot, and the empty name counts as having nothing
    // before the dot. CAFÉ is tried with its É in UTF-8 and as the single code page 437 byte 0x90,
    // and both are refused.
    const struct {
        const char *name;
        const char *reason;  // nullptr for a DOS name
    } cases[] = {
        {"README.TXT", nullptr},
        {"readme.txt", nullptr},
        {"A", nullptr},
        {"12345678.123", nullptr},
        {"!#$%&'()", nullptr},
        {"-@^_{}~`.X", nullptr},
        {"ZLIB1G-D", nullptr},
        {"123456789", "a name of more than 8 characters"},
        {"ADWAITA-ICON-THEME", "a name of more than 8 characters"},
        {"A.HTML", "an extension of more than 3 characters"},
        {"NEWS.DEBIAN.GZ", "more than one dot"},
        {"A..B", "more than one dot"},
        {".PROFILE", "nothing before the dot"},
        {"A.", "a dot with no extension after it"},
        {"MY FILE.TXT", "a blank"},
        {"CAF\xC3\x89.TXT", "a character that is not ASCII"},
        {"CAF\x90.TXT", "a character that is not ASCII"},
        {"A+B.TXT", "a character that DOS names do not hold"},
        {"A,B", "a character that DOS names do not hold"},
        {"A[1]", "a character that DOS names do not hold"},
        {"A\"B", "a character that DOS names do not hold"},
        {"A\tB", "a character that DOS names do not hold"},
        {"", "nothing before the dot"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer is cleared for each case, so a reason left by an earlier name can't pass for
        // one set by this call.
        const char *reason = nullptr;
        // The table's null doubles as the expected verdict: IsDosName has to return true exactly
        // where no reason is listed. What it leaves in reason for an accepted name is not looked
        // at.
        EXPECT_EQ(IsDosName(c.name, &reason), c.reason == nullptr);
        if (c.reason != nullptr) {
            ASSERT_NE(reason, nullptr);
            EXPECT_STREQ(reason, c.reason);
        }
    }
}

TEST(DosNames, ListTextInUtf8BecomesCodePage437AndAnyOtherStaysAsItIs)
{
    // The two counts are in characters, not bytes: the euro sign and the dash take three bytes
    // each, yet unheld is 2 and firstUnheld is the euro's code point. Text is judged as a whole,
    // so one broken sequence, as in the last case, leaves even its valid pair C3 BC unconverted.
    // Literals are split before an "e" because a C++ hex escape would take that letter as another
    // digit.
    const struct {
        const char *what;
        std::string text;
        std::string out;
        int unheld;
        uint32_t firstUnheld;
    } cases[] = {
        {"plain ASCII", "Plain text", "Plain text", 0, 0},
        {"UTF-8",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\x81\xE1"
         "e",
         0, 0},
        {"UTF-8 with a character code page 437 lacks", "5 \xE2\x82\xAC and \xE2\x80\x94", "5 ? and ?", 2, 0x20AC},
        {"code page 437 already", "Caf\x82 \xC9\xCD\xBB", "Caf\x82 \xC9\xCD\xBB", 0, 0},
        {"UTF-8 in part is no UTF-8", "Gr\xC3\xBC\xC3 e", "Gr\xC3\xBC\xC3 e", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        char out[LABEL_TEXT_SIZE];
        // The buffer has the width of a label's description field, and the result is read back as
        // a C string, so the conversion has to end it with a NUL.
        ListTextConversion converted = Cp437FromListText(c.text.data(), c.text.size(), out, sizeof out);
        EXPECT_EQ(std::string(out), c.out);
        EXPECT_EQ(converted.length, c.out.size());
        EXPECT_EQ(converted.unheld, c.unheld);
        EXPECT_EQ(converted.firstUnheld, c.firstUnheld);
    }
    // Cut to the field: only what is kept is counted.
    char out[8];
    // Ten bytes of UTF-8 become eight characters, one more than the seven that fit in out beside
    // the NUL.
    std::string text = "1234567\xE2\x82\xAC";
    ListTextConversion converted = Cp437FromListText(text.data(), text.size(), out, sizeof out);
    EXPECT_EQ(std::string(out), "1234567");
    // The length is that of the whole converted text, not of the part kept: 8 here against 7
    // stored. A caller can tell from the difference that the text was cut.
    EXPECT_EQ(converted.length, 8u);
    // The euro sign lies past the cut, so it is not counted as lost although it has no code page
    // 437 byte.
    EXPECT_EQ(converted.unheld, 0);
}

// ---- A board made from a Linux tree ----------------------------------------------

// Every kind of name a Linux tree holds, lists of the sysop's in UTF-8 and
// in code page 437, and then a first run on what import alone made.
TEST_F(LabelTool, ImportOfALinuxTreeLabelsWhatADosBoardHoldsAndTheFirstRunListsEveryDirectory)
{
    board.WriteDefaultConfig();
    const int32_t fileTime = UtcStamp(2001, 2, 3, 4, 5, 6);
    const int32_t dirTime = UtcStamp(2002, 3, 4, 5, 6, 7);
    // The lengths all differ, so the size column of a label shows which host file it came from.
    // Beside usable names the table holds a blank, a non-ASCII letter, two dots, an overlong file
    // and directory name, and a pair that differs only in case.
    struct {
        const char *file;
        size_t length;
    } files[] = {
        {"FILES/readme.txt", 5},      {"FILES/price.txt", 6},      {"FILES/MY FILE.TXT", 7},
        {"FILES/CAF\xC3\x89.TXT", 8}, {"FILES/news.debian.gz", 9}, {"FILES/FAQ.TXT", 10},
        {"FILES/faq.txt", 11},        {"FILES/verylongname", 12},  {"FILES/adwaita-icon-theme/index.txt", 13},
        {"FILES/ham/qsl.txt", 14},    {"FILES/text/t.txt", 15},    {"FILES/text/deep/d.txt", 16},
    };
    for (const auto &f : files) {
        board.MakeFile(f.file, f.length);
        SetModifiedTime(board.OnC(f.file), fileTime);
    }
    // 4DOS keeps a directory's description in its parent's DESCRIPT.ION.
    board.WriteText(board.driveC + "/DESCRIPT.ION", Dos("FILES Die Dateien\n"));
    // This list is in UTF-8 and the one in FILES/text below is in code page 437, so both encodings
    // go through one import. The quoted entry describes a file whose name has a blank; having a
    // description does not save it from being skipped.
    board.WriteText(board.OnC("FILES/DESCRIPT.ION"), Dos("readme.txt Gr\xC3\xBC\xC3\x9F"
                                                         "e aus K\xC3\xB6ln\n"
                                                         "price.txt Preis 5 \xE2\x82\xAC\n"
                                                         "ham Amateurfunk f\xC3\xBCr alle\n"
                                                         "\"MY FILE.TXT\" Ein Name mit Blank\n"));
    // The size and date columns before the text must not end up in the description, which is
    // expected as "Café au lait" alone.
    board.WriteText(board.OnC("FILES/text/files.bbs"), Dos("T.TXT 15 03-02-01 Caf\x82 au lait\n"));
    // Directory times are set last, since creating a file or list inside a directory changes its
    // modification time. The overlong directory is left out because it gets no label that could
    // show a time.
    for (const char *dir : {"FILES", "FILES/ham", "FILES/text", "FILES/text/deep"})
        SetModifiedTime(board.OnC(dir), dirTime);

    ToolRun run = Run({"import", "C:\\FILES"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Within a directory the files come first, sorted without regard to case, and then each
    // subdirectory followed by its own files. The seven skipped names are five unusable or
    // clashing names in FILES, verylongname, and the one directory; index.txt inside that
    // directory is not counted, as it is not searched. The lists themselves are neither labelled
    // nor counted as skipped.
    EXPECT_EQ(run.out, "added\tC:\\FILES\tDie Dateien\t2002-03-04T05:06:07Z\t0\n"
                       "added\tC:\\FILES\\PRICE.TXT\tPreis 5 ?\t2001-02-03T04:05:06Z\t6\n"
                       "added\tC:\\FILES\\README.TXT\tGrüße aus Köln\t2001-02-03T04:05:06Z\t5\n"
                       "added\tC:\\FILES\\HAM\tAmateurfunk für alle\t2002-03-04T05:06:07Z\t0\n"
                       "added\tC:\\FILES\\HAM\\QSL.TXT\t\t2001-02-03T04:05:06Z\t14\n"
                       "added\tC:\\FILES\\TEXT\t\t2002-03-04T05:06:07Z\t0\n"
                       "added\tC:\\FILES\\TEXT\\T.TXT\tCafé au lait\t2001-02-03T04:05:06Z\t15\n"
                       "added\tC:\\FILES\\TEXT\\DEEP\t\t2002-03-04T05:06:07Z\t0\n"
                       "added\tC:\\FILES\\TEXT\\DEEP\\D.TXT\t\t2001-02-03T04:05:06Z\t16\n"
                       "9 labels added (5 files, 4 directories); 7 names skipped; 0 labels already present; "
                       "0 descriptions from archives\n");
    // A name that DOS can't hold has no DOS path, so those messages give the host path. The
    // message about PRICE.TXT gives the DOS path, because that file does get its label.
    const std::string files_ = "korvant-labels: " + board.home + "/dosdevices/c:/FILES/";
    EXPECT_EQ(run.err,
              files_ + "CAF\xC3\x89.TXT: not a DOS name (a character that is not ASCII); no label added\n" + files_ +
                  "FAQ.TXT: differs only in case from faq.txt, which a DOS directory cannot hold both of; "
                  "no label added\n" +
                  files_ +
                  "faq.txt: differs only in case from FAQ.TXT, which a DOS directory cannot hold both of; "
                  "no label added\n" +
                  files_ + "MY FILE.TXT: not a DOS name (a blank); no label added\n" + files_ +
                  "news.debian.gz: not a DOS name (more than one dot); no label added\n"
                  "korvant-labels: C:\\FILES\\PRICE.TXT: U+20AC € in the description has no code page 437 byte; "
                  "written as ?\n" +
                  files_ + "verylongname: not a DOS name (a name of more than 8 characters); no label added\n" +
                  files_ + "adwaita-icon-theme: not a DOS name (a name of more than 8 characters); not searched\n");
    // The file holds code page 437 where the output above showed UTF-8: ü is 0x81, ß is 0xE1 and ö
    // is 0x94. Paths are stored in upper case although the host names are lower case, and
    // directories carry size 0.
    EXPECT_EQ(Labels(), Bytes({RawRecord("C:\\FILES", "Die Dateien", dirTime, 0),
                               RawRecord("C:\\FILES\\PRICE.TXT", "Preis 5 ?", fileTime, 6),
                               RawRecord("C:\\FILES\\README.TXT",
                                         "Gr\x81\xE1"
                                         "e aus K\x94ln",
                                         fileTime, 5),
                               RawRecord("C:\\FILES\\HAM", "Amateurfunk f\x81r alle", dirTime, 0),
                               RawRecord("C:\\FILES\\HAM\\QSL.TXT", "", fileTime, 14),
                               RawRecord("C:\\FILES\\TEXT", "", dirTime, 0),
                               RawRecord("C:\\FILES\\TEXT\\T.TXT", "Caf\x82 au lait", fileTime, 15),
                               RawRecord("C:\\FILES\\TEXT\\DEEP", "", dirTime, 0),
                               RawRecord("C:\\FILES\\TEXT\\DEEP\\D.TXT", "", fileTime, 16)}));

    // The first run writes lists in every directory that holds labelled
    // files, each with its own files, and an index section for each under
    // the directory's description.
    board.WriteText(board.InHome("KORVANT.DTP"), Dos("$label40$\n"));
    RunResult first = board.RunProgram({"FDI"});
    ASSERT_EQ(first.status, 0) << first.errors;
    // The whole DESCRIPT.ION is compared, so the run must have replaced the list written above: in
    // FILES the lines for ham and "MY FILE.TXT" are gone and the two labelled files remain.
    const struct {
        const char *dir;
        std::string descriptIon;
        const char *filesBbsEntry;
    } lists[] = {
        {"FILES",
         Dos("PRICE.TXT  Preis 5 ?\nREADME.TXT  Gr\x81\xE1"
             "e aus K\x94ln\n"),
         "PRICE.TXT"},
        {"FILES/ham", Dos("QSL.TXT  \n"), "QSL.TXT"},
        {"FILES/text", Dos("T.TXT  Caf\x82 au lait\n"), "T.TXT"},
        {"FILES/text/deep", Dos("D.TXT  \n"), "D.TXT"},
    };
    for (const auto &l : lists) {
        SCOPED_TRACE(l.dir);
        EXPECT_EQ(ReadFile(board.OnC(std::string(l.dir) + "/DESCRIPT.ION")), l.descriptIon);
        std::vector<std::string> names = NamesIn(board.OnC(l.dir));
        // FILES/text already had a lower-case files.bbs, so the list may lie under either
        // spelling. The name is taken from the directory itself, because the host's file system
        // tells the two apart.
        std::string filesBbs = std::find(names.begin(), names.end(), "files.bbs") != names.end() ? "/files.bbs"
                                                                                                 : "/FILES.BBS";
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the list begins with the directory's own first file.
        EXPECT_EQ(ReadFile(board.OnC(l.dir + filesBbs)).rfind(l.filesBbsEntry, 0), 0u);
    }
    std::string index = ReadFile(board.OnC("BBS/INDEX.TXT"));
    // TEXT and DEEP have labels with empty descriptions, and even so this phrase must not turn up
    // in the index.
    EXPECT_EQ(index.find("Geen directory omschrijving"), std::string::npos);
    EXPECT_NE(index.find("Die Dateien"), std::string::npos);
    EXPECT_NE(index.find("Amateurfunk f\x81r alle"), std::string::npos);
    EXPECT_FALSE(FileExists(board.OnC("FILES/adwaita-icon-theme/FILES.BBS")));
}

// A directory twin of a file, and a lower-case directory given to import:
// names are matched as DOS matches them, and the directory imported must
// have a DOS path itself.
TEST_F(LabelTool, ImportTakesTheDirectoryInAnyCaseAndRefusesOneWithNoDosPath)
{
    board.WriteDefaultConfig();
    // On the host docs and DOCS are two entries, one a directory and one a file. The clash must be
    // seen across the two kinds, and then neither is taken.
    board.MakeFile("FILES/docs/a.txt", 3);
    board.MakeFile("FILES/DOCS", 4);
    board.MakeFile("FILES/ca-certificates/b.txt", 5);
    board.MakeFile("FILES/ca-certificates-java/c.txt", 6);
    // The time is set after the entries are made, as making them would move it. The 1000 seconds
    // appear below as 00:16:40.
    SetModifiedTime(board.OnC("FILES"), 1000);
    ToolRun run = Run({"import", "c:\\files"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "added\tC:\\FILES\t\t1970-01-01T00:16:40Z\t0\n"
                       "1 label added (0 files, 1 directory); 4 names skipped; 0 labels already present; "
                       "0 descriptions from archives\n");
    const std::string files = "korvant-labels: " + board.home + "/dosdevices/c:/FILES/";
    // The file DOCS is reported before the three directories, in the same order in which labels
    // are added. A refused file reads "no label added" and a refused directory "not searched".
    EXPECT_EQ(run.err,
              files +
                  "DOCS: differs only in case from docs, which a DOS directory cannot hold both of; "
                  "no label added\n" +
                  files + "ca-certificates: not a DOS name (a name of more than 8 characters); not searched\n" + files +
                  "ca-certificates-java: not a DOS name (a name of more than 8 characters); not "
                  "searched\n" +
                  files +
                  "docs: differs only in case from DOCS, which a DOS directory cannot hold both of; "
                  "not searched\n");

    std::string before = Labels();
    // The directory exists on the host, so what stops the import is its name alone. The refusal
    // must leave the label file as the first import wrote it.
    ToolRun refused = Run({"import", "C:\\FILES\\ca-certificates"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "korvant-labels: C:\\FILES\\ca-certificates: ca-certificates is not a DOS name (a name "
                           "of more than 8 characters)\n");
    EXPECT_EQ(Labels(), before);
}

}  // namespace
