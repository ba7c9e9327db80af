// Label records: the bounded texts of a record, the split of its path into
// components, and the order of records, on arbitrary 128-byte records. The
// input is cut into up to three records (the last one padded with zeros).
//
// Checked: the texts are the fields up to their first NUL, at most 79 and 39
// characters; the split stores the non-empty backslash-separated parts in
// order, at most 18, each cut to 14 characters; the order puts directory
// descriptions first, and is a total preorder (each record equal to itself,
// the sign reversed with the operands, transitive over three records).
#include <cstdio>
#include <cstring>

#include "fuzz_support.h"
#include "labels/label_file.h"
#include "order/label_order.h"
#include "platform/files.h"

enum { MAX_RECORDS = 3 };

static const char RECORDS_FILE[] = "RECORDS.SYS";

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    EnterScratchHome("label_record");
    return 0;
}

static void CheckTexts(const LabelRecord *record)
{
    char path[LABEL_PATH_SIZE];
    char description[LABEL_TEXT_SIZE];
    memset(path, 0x55, sizeof path);
    memset(description, 0x55, sizeof description);
    LabelPathText(record, path);
    LabelDescriptionText(record, description);
    size_t pathLength = strnlen(record->path, LABEL_PATH_SIZE - 1);
    size_t descriptionLength = strnlen(record->label, LABEL_TEXT_SIZE - 1);
    FUZZ_CHECK(strnlen(path, sizeof path) == pathLength, "path text of %zu bytes, field has %zu",
               strnlen(path, sizeof path), pathLength);
    FUZZ_CHECK(memcmp(path, record->path, pathLength) == 0, "path text differs from the field");
    FUZZ_CHECK(strnlen(description, sizeof description) == descriptionLength,
               "description text of %zu bytes, field has %zu", strnlen(description, sizeof description),
               descriptionLength);
    FUZZ_CHECK(memcmp(description, record->label, descriptionLength) == 0, "description text differs from the field");
}

// The parts of `text` between backslashes, as the split must store them.
static int ExpectedParts(const char *text, char parts[MAX_COMPONENTS][COMPONENT_SIZE])
{
    int n = 0;
    const char *p = text;
    while (*p != '\0' && n < MAX_COMPONENTS) {
        if (*p == '\\') {
            p++;
            continue;
        }
        size_t length = strcspn(p, "\\");
        size_t kept = length < COMPONENT_SIZE - 1 ? length : COMPONENT_SIZE - 1;
        memcpy(parts[n], p, kept);
        parts[n][kept] = '\0';
        n++;
        p += length;
    }
    return n;
}

static void CheckSplit(const LabelRecord *record)
{
    char text[LABEL_PATH_SIZE];
    LabelPathText(record, text);
    char expected[MAX_COMPONENTS][COMPONENT_SIZE];
    int expectedCount = ExpectedParts(text, expected);

    PathComponents components;
    ClearComponents(&components);
    int stored = SplitPath(text, &components);
    FUZZ_CHECK(stored == expectedCount, "split stored %d components, the path has %d", stored, expectedCount);
    for (int i = 0; i < MAX_COMPONENTS; i++) {
        const char *slot = components.slot[i];
        FUZZ_CHECK(strnlen(slot, COMPONENT_SIZE) < COMPONENT_SIZE, "slot %d has no terminator", i);
        if (i < stored)
            FUZZ_CHECK(strcmp(slot, expected[i]) == 0, "slot %d is \"%s\", expected \"%s\"", i, slot, expected[i]);
        else
            FUZZ_CHECK(slot[0] == '\0', "slot %d beyond the %d stored is \"%s\"", i, stored, slot);
    }
}

static int Sign(int value)
{
    return (value > 0) - (value < 0);
}

static void CheckOrder(const LabelRecord *records, int n)
{
    WriteHostFile(RECORDS_FILE, records, (size_t)n * sizeof(LabelRecord));
    LabelSource = DosOpen(RECORDS_FILE, "rb");
    FUZZ_CHECK(LabelSource != nullptr, "cannot open the records");

    int order[MAX_RECORDS][MAX_RECORDS];
    for (int a = 0; a < n; a++)
        for (int b = 0; b < n; b++)
            order[a][b] = Sign(CompareLabels(a * LABEL_RECORD_SIZE, b * LABEL_RECORD_SIZE));
    DosClose(LabelSource);
    LabelSource = nullptr;

    for (int a = 0; a < n; a++) {
        FUZZ_CHECK(order[a][a] == 0, "record %d differs from itself", a);
        for (int b = 0; b < n; b++) {
            FUZZ_CHECK(order[a][b] == -order[b][a], "records %d and %d: %d one way, %d the other", a, b, order[a][b],
                       order[b][a]);
            bool aIsDirectory = records[a].size == 0, bIsDirectory = records[b].size == 0;
            if (aIsDirectory && !bIsDirectory)
                FUZZ_CHECK(order[a][b] < 0, "directory %d does not come before file %d", a, b);
            for (int c = 0; c < n; c++)
                if (order[a][b] <= 0 && order[b][c] <= 0)
                    FUZZ_CHECK(order[a][c] <= 0, "%d <= %d <= %d but %d > %d", a, b, c, a, c);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    LabelRecord records[MAX_RECORDS];
    memset(records, 0, sizeof records);
    size_t take = size < sizeof records ? size : sizeof records;
    if (take > 0)
        memcpy(records, data, take);
    int n = (int)((take + LABEL_RECORD_SIZE - 1) / LABEL_RECORD_SIZE);
    for (int i = 0; i < n; i++) {
        CheckTexts(&records[i]);
        CheckSplit(&records[i]);
    }
    if (n > 0)
        CheckOrder(records, n);
    return 0;
}
