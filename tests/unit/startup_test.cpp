// Start-up rules: the argument vector ("-secure" first only, the front-end
// hook, "-batch" and "-script" staying in place) and the library path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "startup/main.h"

struct Option_Case {
  std::vector<const char *> args;
  int hook_result;  // 0: no hook installed
  int want_secure, want_batch;
  std::vector<const char *> want_args;
};

static int Hook_Result;
static int consume_hook(int, char **) { return Hook_Result; }

TEST(Startup, ArgumentVector) {
  static const Option_Case cases[] = {
      {{"tev", "-secure", "-batch", "f"}, 0, 1, 1, {"tev", "-batch", "f"}},
      {{"tev", "-batch", "-secure"}, 0, 0, 1, {"tev", "-batch", "-secure"}},
      {{"tev", "-script", "s.kl", "x"}, 0, 0, 2, {"tev", "-script", "s.kl", "x"}},
      {{"tev", "f", "-batch"}, 0, 0, 0, {"tev", "f", "-batch"}},
      {{"tev", "-secure"}, 0, 1, 0, {"tev"}},
      {{"tev"}, 0, 0, 0, {"tev"}},
      {{"tev", "-Batch"}, 0, 0, 0, {"tev", "-Batch"}},
      {{"tev", "-x", "y", "-script", "s"}, 3, 0, 2, {"tev", "-script", "s"}},
      {{"tev", "-secure", "-x", "-batch"}, 2, 1, 1, {"tev", "-batch"}},
      {{"tev", "a"}, 1, 0, 0, {"tev", "a"}},
  };
  for (const Option_Case &c : cases) {
    std::vector<char *> v;
    for (const char *a : c.args) v.push_back(const_cast<char *>(a));
    v.push_back(nullptr);
    int argc = (int)c.args.size();
    char **argv = v.data();
    Batch = Tev_Secure_Mode = 0;
    Hook_Result = c.hook_result;
    X_Argc_Argv_Hook = c.hook_result ? consume_hook : nullptr;
    apply_startup_options(&argc, &argv);
    EXPECT_EQ(Tev_Secure_Mode, c.want_secure) << c.args[1];
    EXPECT_EQ(Batch, c.want_batch) << c.args.size();
    ASSERT_EQ(argc, (int)c.want_args.size());
    for (int i = 0; i < argc; i++) EXPECT_STREQ(argv[i], c.want_args[i]);
  }
  X_Argc_Argv_Hook = nullptr;
}

struct Library_Case {
  const char *root, *library, *program;
  std::string want_root, want_library;
};

TEST(Startup, LibraryPath) {
  std::string long_root = "/" + std::string(600, 'r');
  const Library_Case cases[] = {
      {"/opt/tev", nullptr, "/usr/bin/tev386", "/opt/tev", "/opt/tev/lib"},
      {"/opt/tev/", nullptr, "tev386", "/opt/tev/", "/opt/tev/lib"},
      {"/opt/tev", "/l1,/l2", "/usr/bin/tev386", "/opt/tev", "/l1,/l2"},
      {nullptr, "/only", "/usr/bin/tev386", "", "/only"},
      {nullptr, nullptr, "/usr/local/bin/tev386", "", "/usr/local/bin/"},
      {nullptr, nullptr, "./tev386", "", "./"},
      {"", "", "/b/tev386", "", "/b/"},
      {long_root.c_str(), nullptr, "x", long_root, long_root + "/lib"},
      // No directory in the program name: the running program's own.
      {nullptr, nullptr, "tev386", "", std::string(TEV_BINARY_DIR) + "/"},
  };
  for (const Library_Case &c : cases) {
    if (c.root) setenv("TEV_ROOT", c.root, 1);
    else unsetenv("TEV_ROOT");
    if (c.library) setenv("TEV_LIBRARY", c.library, 1);
    else unsetenv("TEV_LIBRARY");
    Tev_Root_Dir.clear();
    Tev_Library.clear();
    find_library(c.program);
    EXPECT_EQ(Tev_Root_Dir, c.want_root) << c.program;
    EXPECT_EQ(Tev_Library, c.want_library) << c.program;
  }
}
