// What a loaded plug-in costs a host: the resident size of its own mappings right after dlopen,
// and the time of one dlopen + dlclose with its libraries kept loaded (as camhost's workers keep
// them), the median of several rounds. Linked with -rdynamic: its gHalLogLevel of 0 governs the
// plug-in's record gates, so no record is written while it loads and unloads.
//   plugin_footprint PLUGIN [CYCLES]   prints: rss_kib=N load_unload_ns=N
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kRounds = 7 };

int gHalLogLevel = 0;

// Sum of the Rss lines of the mappings of one file.
static long ResidentKib(const char *file)
{
    FILE *smaps = fopen("/proc/self/smaps", "r");
    if (smaps == NULL) {
        return -1;
    }
    char line[PATH_MAX + 128];
    int inFile = 0;
    long kib = 0;
    while (fgets(line, sizeof(line), smaps) != NULL) {
        char path[PATH_MAX];
        long value;
        if (sscanf(line, "%*x-%*x %*s %*x %*x:%*x %*u %4095s", path) == 1) {
            inFile = strcmp(path, file) == 0;
        } else if (inFile && sscanf(line, "Rss: %ld kB", &value) == 1) {
            kib += value;
        }
    }
    fclose(smaps);
    return kib;
}

static int CompareLongs(const void *a, const void *b)
{
    const long x = *(const long *)a;
    const long y = *(const long *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s PLUGIN [CYCLES]\n", argv[0]);
        return 2;
    }
    const long cycles = argc > 2 ? atol(argv[2]) : 2000;
    char file[PATH_MAX];
    if (realpath(argv[1], file) == NULL) {
        perror(argv[1]);
        return 2;
    }

    void *plugin = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (plugin == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    const long rssKib = ResidentKib(file);
    // Every object loaded with the plug-in comes after it in the loader's list: keep those.
    struct link_map *map = NULL;
    if (dlinfo(plugin, RTLD_DI_LINKMAP, &map) != 0) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    for (struct link_map *next = map->l_next; next != NULL; next = next->l_next) {
        if (dlopen(next->l_name, RTLD_NOW | RTLD_NOLOAD) == NULL) {
            fprintf(stderr, "cannot keep %s loaded\n", next->l_name);
            return 1;
        }
    }
    dlclose(plugin);
    if (dlopen(file, RTLD_NOW | RTLD_NOLOAD) != NULL) {
        fprintf(stderr, "%s stays loaded after dlclose\n", file);
        return 1;
    }

    long roundNs[kRounds];
    for (int round = 0; round < kRounds; ++round) {
        struct timespec start;
        struct timespec end;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (long i = 0; i < cycles; ++i) {
            void *handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
            if (handle == NULL) {
                fprintf(stderr, "%s\n", dlerror());
                return 1;
            }
            dlclose(handle);
        }
        clock_gettime(CLOCK_MONOTONIC, &end);
        roundNs[round] =
            ((end.tv_sec - start.tv_sec) * 1000000000L + end.tv_nsec - start.tv_nsec) / cycles;
    }
    qsort(roundNs, kRounds, sizeof(roundNs[0]), CompareLongs);
    printf("rss_kib=%ld load_unload_ns=%ld\n", rssKib, roundNs[kRounds / 2]);
    return 0;
}
