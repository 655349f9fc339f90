// The text model under load: a 1,000,000-line buffer built through the
// insertion primitives, walked with goto_line and the motions, and deleted
// line by line; lines per second and memory per line.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>

#include "core/buffer.h"
#include "core/ins.h"
#include "core/line.h"

// Builds one very large buffer, jumps around in it, walks it and empties it, timing each stage on
// its own. The stages share that buffer and depend on their registration order: the build stage
// creates it and makes it current, the next two only move in it, and the last consumes it. Each
// stage is pinned to one iteration, because a repeated delete would find nothing left to remove.
static const int Lines = 1000000;
static Buffer *Big;

static double heap_in_use(void) { return (double)mallinfo2().uordblks; }

static double peak_rss_bytes(void) {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  // On Linux ru_maxrss counts kilobytes, so the factor turns it into bytes.
  return (double)ru.ru_maxrss * 1024.0;
}

// Lines of 0 to 69 bytes plus the newline, about 35 on average.
static int make_text(char *out, int i) {
  int n = snprintf(out, 96, "%d foo(%d) ", i, i % 977);
  // For i = 2 the target is 15838 % 70 = 18 and the prefix takes 9 bytes, so 9 letters follow. A
  // target shorter than the prefix gives a negative pad, which adds nothing.
  int pad = (int)(((unsigned)i * 7919u) % 70u) - n;
  for (int k = 0; k < pad; k++) out[n++] = 'a' + k % 26;
  out[n++] = '\n';
  return n;
}

static void BM_Build(benchmark::State &state) {
  for (auto _ : state) {
    Big = make_buffer();
    switch_to_buffer(Big);
    double heap0 = heap_in_use();
    long long bytes = 0;
    char text[128];
    for (int i = 0; i < Lines; i++) {
      int n = make_text(text, i);
      quick_insert((const unsigned char *)text, n);
      bytes += n;
    }
    state.counters["heap_per_line"] = (heap_in_use() - heap0) / Max_LineNum;
    state.counters["text_per_line"] = (double)bytes / Lines;
    state.counters["groups"] = line_group_count();
    state.counters["peak_rss_MB"] = peak_rss_bytes() / 1048576.0;
  }
  state.SetItemsProcessed((int64_t)Lines * state.iterations());
}

// goto_line walks from the nearest of beginning, current line and end.
static void BM_GotoLine(benchmark::State &state) {
  const int jumps = 200;
  for (auto _ : state) {
    unsigned seed = 12345;
    for (int i = 0; i < jumps; i++) {
      // The fixed seed makes each run visit the same lines, and the unsigned product wraps
      // harmlessly.
      seed = seed * 1103515245u + 12345u;
      goto_line((int)(seed % Lines) + 1);
    }
  }
  state.SetItemsProcessed((int64_t)jumps * state.iterations());
}

static void BM_Walk(benchmark::State &state) {
  long long steps = 0;
  for (auto _ : state) {
    bob();
    while (nextline(1)) steps++;
    while (prevline(1)) steps++;
    bob();
    while (forwchars(4096) == 4096) steps++;
    while (backwchars(4096) == 4096) steps++;
  }
  state.SetItemsProcessed(2LL * Lines * state.iterations());
  state.counters["steps"] = (double)steps;
}

static void BM_Delete(benchmark::State &state) {
  for (auto _ : state) {
    bob();
    // Each round empties the first line and joins the next onto it; the final line has no newline,
    // so its text goes after the loop.
    while (Max_LineNum > 1) {
      deln(CLine->len);
      del_newline();
    }
    deln(CLine->len);
    state.counters["groups_left"] = line_group_count();
  }
  state.SetItemsProcessed((int64_t)Lines * state.iterations());
}

BENCHMARK(BM_Build)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GotoLine)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Delete)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
