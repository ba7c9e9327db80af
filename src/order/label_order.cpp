// Label ordering: path components, the comparisons, the sort.
#include "order/label_order.h"

#include <cstdint>
#include <cstring>

#include "console/status_screen.h"
#include "labels/existence_check.h"
#include "labels/label_file.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "runstate/errors.h"
#include "work/work.h"

PathComponents LeftComponents;
PathComponents RightComponents;
int32_t SortActions;

static const int LAST_LEVEL = MAX_COMPONENTS - 1;

void ClearComponents(PathComponents *components)
{
    memset(components, 0, sizeof *components);
}

int SplitPath(char *path, PathComponents *components)
{
    int stored = 0;
    char *p = path;
    while (stored < MAX_COMPONENTS) {
        while (*p == '\\')
            *p++ = '\0';
        if (*p == '\0')
            break;
        // The sort splits a path per comparison: the end of a component is
        // found by the library's wide scan, not byte by byte.
        char *end = strchrnul(p, '\\');
        size_t length = (size_t)(end - p);
        if (length > COMPONENT_SIZE - 1)
            length = COMPONENT_SIZE - 1;
        memcpy(components->slot[stored], p, length);
        components->slot[stored][length] = '\0';
        stored++;
        p = end;
    }
    return stored;
}

// Byte order of unsigned characters, the terminator taking part.
static int CompareSlots(const char *left, const char *right)
{
    return strcmp(left, right);
}

int CompareDirectoryPaths(int level)
{
    for (int d = level; d <= LAST_LEVEL; d++) {
        int r = CompareSlots(LeftComponents.slot[d], RightComponents.slot[d]);
        if (r != 0)
            return r;
    }
    return 0;
}

int CompareFilePaths(int level)
{
    for (int d = level; d <= LAST_LEVEL; d++) {
        int r = CompareSlots(LeftComponents.slot[d], RightComponents.slot[d]);
        if (r == 0)
            continue;
        if (d == LAST_LEVEL)
            return r;
        bool leftGoesOn = LeftComponents.slot[d + 1][0] != '\0';
        bool rightGoesOn = RightComponents.slot[d + 1][0] != '\0';
        // Where the paths part, a file name sorts before a directory name.
        if (!leftGoesOn && rightGoesOn)
            return -1;
        if (leftGoesOn && !rightGoesOn)
            return 1;
        return r;
    }
    return 0;
}

// The next component of a path as SplitPath would store it (cut to 14
// characters), without copying it; false when the path has no more.
struct PathWalk {
    const char *at;
    const char *end;
};

static bool NextComponent(PathWalk *walk, const char **text, size_t *length)
{
    const char *p = walk->at;
    while (p < walk->end && *p == '\\')
        p++;
    if (p >= walk->end || *p == '\0') {
        walk->at = p;
        return false;
    }
    const char *stop = p;
    while (stop < walk->end && *stop != '\\' && *stop != '\0')
        stop++;
    *text = p;
    *length = (size_t)(stop - p) < COMPONENT_SIZE - 1 ? (size_t)(stop - p) : COMPONENT_SIZE - 1;
    walk->at = stop;
    return true;
}

// The byte-string comparison of two slots, an absent component being an
// empty slot.
static int CompareComponents(const char *left, size_t leftLength, const char *right, size_t rightLength)
{
    size_t common = leftLength < rightLength ? leftLength : rightLength;
    int r = common > 0 ? memcmp(left, right, common) : 0;
    if (r != 0)
        return r;
    return leftLength < rightLength ? -1 : leftLength > rightLength ? 1 : 0;
}

static int CompareWalking(const char *left, const char *right, bool directories)
{
    PathWalk l = {left, left + LABEL_PATH_SIZE - 1};
    PathWalk r = {right, right + LABEL_PATH_SIZE - 1};
    const char *lt = "", *rt = "";
    size_t ll = 0, rl = 0;
    bool lHas = NextComponent(&l, &lt, &ll);
    bool rHas = NextComponent(&r, &rt, &rl);
    for (int d = 0; d <= LAST_LEVEL; d++) {
        if (!lHas && !rHas)
            return 0;  // every deeper slot is empty on both sides
        int c = CompareComponents(lt, lHas ? ll : 0, rt, rHas ? rl : 0);
        const char *nlt = "", *nrt = "";
        size_t nll = 0, nrl = 0;
        bool lNext = lHas && NextComponent(&l, &nlt, &nll);
        bool rNext = rHas && NextComponent(&r, &nrt, &nrl);
        if (c != 0) {
            if (directories || d == LAST_LEVEL)
                return c;
            // Where the paths part, a file name sorts before a directory name.
            if (!lNext && rNext)
                return -1;
            if (lNext && !rNext)
                return 1;
            return c;
        }
        lHas = lNext;
        rHas = rNext;
        lt = nlt;
        rt = nrt;
        ll = nll;
        rl = nrl;
    }
    return 0;
}

// A component follows the one that holds byte `at` of a path that ends
// with a NUL.
static bool GoesOn(const unsigned char *path, int at)
{
    const char *p = strchrnul((const char *)path + at, '\\');
    while (*p == '\\')
        p++;
    return *p != '\0';
}

// Most paths are plain (one backslash between names, none in front): the
// first byte where they part tells the level and the order. Anything else
// near that byte is walked component by component.
// 0x80 in each byte of `x` that is 0, nothing elsewhere.
static inline uint64_t ZeroBytes(uint64_t x)
{
    const uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((x & low7) + low7) | x | low7);
}

// As CompareRecordPaths, for fields whose last byte is a NUL.
static int CompareEndedPaths(const char *left, const char *right, bool directories)
{
    const unsigned char *l = (const unsigned char *)left;
    const unsigned char *r = (const unsigned char *)right;
    int i = 0, level = 0;
    // Eight bytes a step over the part the paths share: where they part,
    // how many backslashes came before, and whether two came together (a
    // backslash before the first byte counts, so a leading one does too).
    const uint64_t BACKSLASHES = 0x5C5C5C5C5C5C5C5CULL;
    uint64_t before = 0x80;  // the byte before, as a mark at byte 0
    int lastSeparator = -1;
    for (;; i += 8) {
        uint64_t a, b;
        memcpy(&a, l + i, sizeof a);  // byte 79 is a NUL: never past the field
        memcpy(&b, r + i, sizeof b);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        // The first byte of the path in the low bits, as below.
        a = __builtin_bswap64(a);
        b = __builtin_bswap64(b);
#endif
        uint64_t differ = a ^ b, zero = ZeroBytes(a);
        int shared = 8;
        if ((differ | zero) != 0) {
            int d = differ != 0 ? __builtin_ctzll(differ) >> 3 : 8;
            int z = zero != 0 ? __builtin_ctzll(zero) >> 3 : 8;
            if (z < d)
                return 0;  // both end alike
            shared = d;
        }
        uint64_t marks = ZeroBytes(a ^ BACKSLASHES);
        if (shared < 8)
            marks &= (1ULL << (8 * shared)) - 1;
        if ((marks & ((marks << 8) | before)) != 0)
            return CompareWalking(left, right, directories);
        level += (int)(((marks >> 7) * 0x0101010101010101ULL) >> 56);  // one a mark
        if (marks != 0)
            lastSeparator = i + ((63 - __builtin_clzll(marks)) >> 3);
        if (shared < 8) {
            i += shared;
            break;
        }
        before = (marks >> 56) & 0x80;
    }
    int inComponent = i - (lastSeparator + 1);
    unsigned char a = l[i], b = r[i];
    bool aEnds = a == '\0' || a == '\\', bEnds = b == '\0' || b == '\\';
    // A backslash in front or doubled, or a difference past what a slot
    // holds of the name.
    if ((inComponent == 0 && (a == '\\' || b == '\\')) || inComponent >= COMPONENT_SIZE - 1)
        return CompareWalking(left, right, directories);
    if (aEnds && bEnds) {
        // The same name on both sides, and only one path goes on.
        const unsigned char *longer = a == '\\' ? l : r;
        if (!GoesOn(longer, i) || level + 1 > LAST_LEVEL)
            return 0;
        return a == '\\' ? 1 : -1;
    }
    if (level > LAST_LEVEL)
        return 0;
    int c = aEnds ? -1 : bEnds ? 1 : a < b ? -1 : 1;
    if (directories || level == LAST_LEVEL)
        return c;
    bool leftGoesOn = GoesOn(l, i), rightGoesOn = GoesOn(r, i);
    // Where the paths part, a file name sorts before a directory name.
    if (!leftGoesOn && rightGoesOn)
        return -1;
    if (leftGoesOn && !rightGoesOn)
        return 1;
    return c;
}

int CompareRecordPaths(const char *left, const char *right, bool directories)
{
    // The fields' last bytes are never part of the path, as in a split.
    char l[LABEL_PATH_SIZE], r[LABEL_PATH_SIZE];
    memcpy(l, left, sizeof l);
    memcpy(r, right, sizeof r);
    l[LABEL_PATH_SIZE - 1] = r[LABEL_PATH_SIZE - 1] = '\0';
    return CompareEndedPaths(l, r, directories);
}

// A large sort shares its halves out to the work-ahead module where cores
// allow (the comparisons, and so their count and the order, are those of
// the one merge sort): a half on a helper reads records from the label file
// held whole and leaves the panel and the instances alone, counting into a
// tally of its own that its starter adds up once both halves are done; the
// sort's own thread makes the last merge, with the second half of it on a
// helper, and keeps the last comparison of the one merge sort.
struct SortView {
    int helpers;                  // halves that may run beside the sort's own thread
    const unsigned char *labels;  // the label file, whole
    size_t length;
};
static SortView View;

// A half's comparisons and its last one, and its own copy of where the
// label file is held: the sort's own thread writes its count and its last
// comparison beside View at every comparison, and a half that read View
// there would miss its cache each time. The sort's own thread has no tally
// (a null one) and counts in SortActions and the instances.
struct SortTally {
    const unsigned char *labels;
    int32_t actions;
    bool compared;
    bool lastSplit;
    int32_t lastLeft;
    int32_t lastRight;
};

// While a sort runs nothing but its comparisons touch the two instances:
// the paths are compared as they stand, and the instances are left, when
// the sort ends, as its last comparison would have left them.
static bool Sorting;
static bool LastSplit;  // the last comparison split its records
static int32_t LastLeft;
static int32_t LastRight;

static void SplitRecord(LabelRecord *record, PathComponents *components)
{
    ClearComponents(components);
    // The record is a private copy: its path may be cut up in place.
    record->path[LABEL_PATH_SIZE - 1] = '\0';
    SplitPath(record->path, components);
}

static void NoteCompared(SortTally *tally, int32_t a, int32_t b, bool split)
{
    if (tally == NULL) {
        LastLeft = a;
        LastRight = b;
        LastSplit = split;
    } else {
        tally->compared = true;
        tally->lastLeft = a;
        tally->lastRight = b;
        tally->lastSplit = split;
    }
}

static void CountActions(SortTally *tally, int32_t actions)
{
    if (tally == NULL)
        SortActions += actions;
    else
        tally->actions += actions;
}

// Two records, in the file held whole or read, in the order of the split
// comparison.
static int OrderHeld(const LabelRecord *first, const LabelRecord *second)
{
    bool firstIsDirectory = first->size == 0;
    if (firstIsDirectory != (second->size == 0))
        return firstIsDirectory ? -1 : 1;
    // Most paths end well before their fields do.
    if (first->path[LABEL_PATH_SIZE - 1] == '\0' && second->path[LABEL_PATH_SIZE - 1] == '\0')
        return CompareEndedPaths(first->path, second->path, firstIsDirectory);
    return CompareRecordPaths(first->path, second->path, firstIsDirectory);
}

// As OrderHeld, while the sort runs, and noted.
static int CompareHeld(SortTally *tally, const LabelRecord *first, const LabelRecord *second, int32_t a, int32_t b)
{
    NoteCompared(tally, a, b, (first->size == 0) == (second->size == 0));
    return OrderHeld(first, second);
}

static int CompareCounted(SortTally *tally, int32_t a, int32_t b)
{
    LabelRecord first;
    LabelRecord second;
    if (tally != NULL) {
        tally->actions++;
        return CompareHeld(tally, (const LabelRecord *)(tally->labels + a), (const LabelRecord *)(tally->labels + b), a,
                           b);
    }
    if (View.helpers == 0) {
        if (SortActions % 10 == 0)
            ShowField(FIELD_SORT_ACTIONS, SortActions);
        SortActions++;
        ReadLabelAt(&first, a);
        ReadLabelAt(&second, b);
    } else {
        if (SortActions % 10 == 0)
            ShowField(FIELD_SORT_ACTIONS, SortActions);
        SortActions++;
        // The file is held whole while halves run (and the sort runs): the
        // table holds offsets of whole records, compared where they lie.
        return CompareHeld(NULL, (const LabelRecord *)(View.labels + a), (const LabelRecord *)(View.labels + b), a, b);
    }

    if (Sorting)
        return CompareHeld(tally, &first, &second, a, b);
    bool firstIsDirectory = first.size == 0;
    bool secondIsDirectory = second.size == 0;
    if (firstIsDirectory != secondIsDirectory) {
        ClearComponents(&LeftComponents);
        ClearComponents(&RightComponents);
        return firstIsDirectory ? -1 : 1;
    }

    SplitRecord(&first, &LeftComponents);
    SplitRecord(&second, &RightComponents);
    return firstIsDirectory ? CompareDirectoryPaths(0) : CompareFilePaths(0);
}

int CompareLabels(int32_t a, int32_t b)
{
    return CompareCounted(NULL, a, b);
}

// The instances as the sort's last comparison leaves them.
static void SplitLastCompared()
{
    ClearComponents(&LeftComponents);
    ClearComponents(&RightComponents);
    if (!LastSplit)
        return;
    LabelRecord first;
    LabelRecord second;
    ReadLabelAt(&first, LastLeft);
    ReadLabelAt(&second, LastRight);
    SplitRecord(&first, &LeftComponents);
    SplitRecord(&second, &RightComponents);
}

// Top-down merge sort: close to the fewest comparisons a comparison sort can
// make, which matters when each one costs two record reads.
// The steps of the merge of from[low, middle) and from[middle, high) that
// fill to[k, end), the runs' next entries being *i and *j.
static void MergeSteps(SortTally *tally, int32_t *from, int32_t *to, int32_t *i, int32_t middle, int32_t *j,
                       int32_t high, int32_t k, int32_t end)
{
    int32_t a = *i;
    int32_t b = *j;
    const unsigned char *labels = tally != NULL ? tally->labels : View.labels;
    for (; k < end; k++) {
        // The records lie in file order, so every step reaches far: the
        // next of each run is fetched while this one is compared.
        if (labels != NULL) {
            if (a + 1 < middle)
                __builtin_prefetch(labels + from[a + 1]);
            if (b + 1 < high)
                __builtin_prefetch(labels + from[b + 1]);
        }
        if (a < middle && (b >= high || CompareCounted(tally, from[a], from[b]) <= 0))
            to[k] = from[a++];
        else
            to[k] = from[b++];
    }
    *i = a;
    *j = b;
}

static void MergeRuns(SortTally *tally, int32_t *from, int32_t *to, int32_t low, int32_t middle, int32_t high)
{
    int32_t i = low;
    int32_t j = middle;
    MergeSteps(tally, from, to, &i, middle, &j, high, low, high);
}

// Sorts the range of `into`, using `other` (which holds the same entries) as
// scratch; the roles swap at every level so that nothing is copied back.
static void SortRange(SortTally *tally, int32_t *other, int32_t *into, int32_t low, int32_t high)
{
    if (high - low < 2)
        return;
    int32_t middle = low + (high - low) / 2;
    SortRange(tally, into, other, low, middle);
    SortRange(tally, into, other, middle, high);
    MergeRuns(tally, other, into, low, middle, high);
}

// One half of a range, sorted side by side with the other.
struct SortShare {
    SortTally *tally;
    int32_t *other;
    int32_t *into;
    int32_t low;
    int32_t high;
    int depth;
};

static void SortShared(void *share);

// A large merge's second half made beside its first, from where the one
// merge stands halfway: found by halving, with comparisons neither counted
// nor noted. The first half then checks that it ends where the second
// began, which it does wherever the comparison orders consistently; where
// it does not, the rest is made as the one merge would and the second
// half's part is dropped. The count and the last comparison are so always
// those of the one merge.
enum { SHARED_MERGE_LEAST = 4096 };

struct MergeHalf {
    SortTally own;
    SortTally *tally;
    int32_t *from;
    int32_t *to;
    int32_t i, middle, j, high, k, end;
};

static int32_t SplitMovedBy;  // tests: a split found elsewhere

void SortMoveMergeSplits(int32_t by)
{
    SplitMovedBy = by;
}

static void MergeHalfSteps(void *arg)
{
    MergeHalf *h = (MergeHalf *)arg;
    MergeSteps(h->tally, h->from, h->to, &h->i, h->middle, &h->j, h->high, h->k, h->end);
}

// The entries that the one merge of from[low, middle) and from[middle, high)
// has taken from the first run once `taken` entries are out.
static int32_t TakenFromFirst(const unsigned char *labels, const int32_t *from, int32_t low, int32_t middle,
                              int32_t high, int32_t taken)
{
    int32_t least = taken > high - middle ? taken - (high - middle) : 0;
    int32_t most = taken < middle - low ? taken : middle - low;
    int32_t lo = least, hi = most;
    while (lo < hi) {
        int32_t m = lo + (hi - lo) / 2;
        const LabelRecord *first = (const LabelRecord *)(labels + from[low + m]);
        const LabelRecord *second = (const LabelRecord *)(labels + from[middle + (taken - m) - 1]);
        if (OrderHeld(first, second) <= 0)
            lo = m + 1;
        else
            hi = m;
    }
    lo += SplitMovedBy;
    return lo < least ? least : lo > most ? most : lo;
}

static void MergeShared(SortTally *tally, int32_t *from, int32_t *to, int32_t low, int32_t middle, int32_t high)
{
    if (high - low < SHARED_MERGE_LEAST || !WorkMayHalve()) {
        MergeRuns(tally, from, to, low, middle, high);
        return;
    }
    int32_t half = low + (high - low) / 2;
    const unsigned char *labels = tally != NULL ? tally->labels : View.labels;
    int32_t taken = TakenFromFirst(labels, from, low, middle, high, half - low);
    MergeHalf head = {{labels, 0, false, false, 0, 0}, tally, from, to, low, middle, middle, high, low, half};
    MergeHalf rest = {{labels, 0, false, false, 0, 0}, NULL, from, to,  low + taken, middle,
                      middle + (half - low - taken),   high, half, high};
    rest.tally = &rest.own;
    int32_t tailI = rest.i, tailJ = rest.j;
    WorkHalves(MergeHalfSteps, &rest, &head);
    if (head.i != tailI || head.j != tailJ) {
        MergeSteps(tally, from, to, &head.i, middle, &head.j, high, half, high);
        return;
    }
    CountActions(tally, rest.own.actions);
    if (rest.own.compared)
        NoteCompared(tally, rest.own.lastLeft, rest.own.lastRight, rest.own.lastSplit);
}

// As SortRange, with the first `depth` levels of halves sorted side by side.
static void SortShared(void *arg)
{
    SortShare *share = (SortShare *)arg;
    int32_t low = share->low, high = share->high;
    if (share->depth == 0 || high - low < 2) {
        SortRange(share->tally, share->other, share->into, low, high);
        return;
    }
    int32_t middle = low + (high - low) / 2;
    SortTally leftTally = {share->tally != NULL ? share->tally->labels : View.labels, 0, false, false, 0, 0};
    SortShare left = {&leftTally, share->into, share->other, low, middle, share->depth - 1};
    SortShare right = {share->tally, share->into, share->other, middle, high, share->depth - 1};
    WorkHalves(SortShared, &left, &right);
    CountActions(share->tally, leftTally.actions);
    MergeShared(share->tally, share->other, share->into, low, middle, high);
}

// Two levels of halves for four cores or more, one for two or three; none
// for a small table, or where the label file cannot be held whole.
enum { SHARED_SORT_LEAST = 4096 };

static int SharedSortDepth()
{
    if (count < SHARED_SORT_LEAST || !WorkMayHalve())
        return 0;
    int cores = WorkCores();
    int depth = cores >= 4 ? 2 : cores >= 2 ? 1 : 0;
    if (depth > 0) {
        View.labels = DosHoldWhole(LabelSource, &View.length);
        if (View.labels == NULL || View.length < (size_t)count * LABEL_RECORD_SIZE)
            depth = 0;
    }
    return depth;
}

void SortLabels()
{
    ShowStatus(STATUS_SORTING);
    SortActions = 0;
    Sorting = true;
    if (count > 1) {
        // Given back whole after the sort, before the writing pass needs memory.
        size_t scratchBytes = (size_t)count * sizeof(int32_t);
        int32_t *scratch = (int32_t *)DosObtainPages(scratchBytes);
        if (scratch == NULL)
            ReportError(MSG_MALLOC);
        memcpy(scratch, OffsetTable, (size_t)count * sizeof(int32_t));
        int depth = SharedSortDepth();
        if (depth == 0) {
            SortRange(NULL, scratch, OffsetTable, 0, count);
        } else {
            View.helpers = (1 << depth) - 1;
            SortShare whole = {NULL, scratch, OffsetTable, 0, count, depth};
            SortShared(&whole);
            View.helpers = 0;
            View.labels = NULL;
        }
        DosReleasePages(scratch, scratchBytes);
        Sorting = false;
        SplitLastCompared();
    }
    Sorting = false;
    ShowField(FIELD_SORT_ACTIONS, SortActions);
}
