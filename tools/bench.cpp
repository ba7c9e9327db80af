// Benchmark of a whole run on a full label file: 16,383 labels in shuffled
// order over a few hundred directories, run with FDI. Prints the wall time,
// the peak memory of the run and the number of comparisons of the sort
// against the goal of 1.03 x log2(N!).
//
//   bench [KORVANT-BINARY] [LABELS]
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

struct Record {
    char path[80];
    char label[40];
    int32_t stamp;
    int32_t size;
};

static void Check(bool ok, const char *what)
{
    if (!ok) {
        perror(what);
        exit(1);
    }
}

static void WriteFile(const char *path, const char *bytes, size_t length)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Check(fd >= 0, path);
    Check(write(fd, bytes, length) == (ssize_t)length, path);
    close(fd);
}

static double Seconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

int main(int argc, char **argv)
{
    const char *binary = argc > 1 ? argv[1] : "build/korvant";
    int labels = argc > 2 ? atoi(argv[2]) : 16383;
    char program[4096];
    Check(realpath(binary, program) != NULL, binary);

    char home[] = "/tmp/korvant-bench-XXXXXX";
    Check(mkdtemp(home) != NULL, "mkdtemp");
    Check(chdir(home) == 0, home);
    mkdir("dosdevices", 0755);
    mkdir("drive_c", 0755);
    mkdir("drive_c/BBS", 0755);
    mkdir("drive_c/FILES", 0755);
    Check(symlink("../drive_c", "dosdevices/c:") == 0, "symlink");
    const char config[] = "BENCH\r\nC:\\BBS\\\r\nC: \\FILES\r\nC: \\UPLOADS\r\n";
    WriteFile("KORVANT.CFG", config, sizeof config - 1);

    const int directories = 300;
    Record *records = (Record *)calloc((size_t)labels, sizeof(Record));
    Check(records != NULL, "calloc");
    for (int d = 0; d < directories; d++) {
        char dir[64];
        snprintf(dir, sizeof dir, "drive_c/FILES/AREA%03d", d);
        mkdir(dir, 0755);
    }
    for (int i = 0; i < labels; i++) {
        Record *r = &records[i];
        int d = i % directories;
        if (i < directories) {
            snprintf(r->path, sizeof r->path, "C:\\FILES\\AREA%03d", d);
            snprintf(r->label, sizeof r->label, "Area number %d", d);
            r->size = 0;
        } else {
            snprintf(r->path, sizeof r->path, "C:\\FILES\\AREA%03d\\F%07d.ZIP", d, i);
            snprintf(r->label, sizeof r->label, "File %d of the benchmark", i);
            char host[96];
            snprintf(host, sizeof host, "drive_c/FILES/AREA%03d/F%07d.ZIP", d, i);
            WriteFile(host, "x", 1);
            r->size = 1;
        }
        r->stamp = 852076800 + i * 1000;
    }
    srand(17);
    for (int i = labels - 1; i > 0; i--) {
        int j = rand() % (i + 1);
        Record t = records[i];
        records[i] = records[j];
        records[j] = t;
    }
    WriteFile("drive_c/BBS/YAPPLBL.SYS", (const char *)records, (size_t)labels * sizeof(Record));

    double start = Seconds();
    pid_t child = fork();
    if (child == 0) {
        int screen = open("screen.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(screen, 1);
        execl(program, program, "FDI", (char *)NULL);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    Check(wait4(child, &status, 0, &usage) == child, "wait4");
    double elapsed = Seconds() - start;

    long comparisons = -1;
    FILE *screen = fopen("screen.txt", "r");
    char line[512];
    while (screen != NULL && fgets(line, sizeof line, screen) != NULL) {
        const char *field = strstr(line, "Total sort actions :");
        if (field != NULL)
            comparisons = atol(field + strlen("Total sort actions :"));
    }
    if (screen != NULL)
        fclose(screen);

    double log2Factorial = lgamma((double)labels + 1.0) / log(2.0);
    printf("labels              : %d in %d directories, options FDI\n", labels, directories);
    printf("exit status         : %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    printf("wall time           : %.3f s\n", elapsed);
    printf("peak memory (RSS)   : %ld KiB\n", usage.ru_maxrss);
    printf("sort comparisons    : %ld\n", comparisons);
    printf("log2(N!)            : %.0f\n", log2Factorial);
    printf("goal 1.03 x log2(N!): %.0f (%s)\n", 1.03 * log2Factorial,
           comparisons >= 0 && comparisons <= 1.03 * log2Factorial ? "met" : "NOT met");

    char command[128];
    snprintf(command, sizeof command, "rm -rf '%s'", home);
    if (system(command) != 0)
        fprintf(stderr, "could not remove %s\n", home);
    return 0;
}
