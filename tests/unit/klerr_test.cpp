// Error state and reports: which lines a report shows, and that the first
// error code of a chain stays.
#include "kiln/klerr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

static std::vector<std::string> Reports;
static void record_report(const char *s) { Reports.push_back(s); }

class KlerrTest : public ::testing::Test {
 protected:
  // The host message is cleared as well: one left behind would replace the code's own text in the
  // next report.
  void SetUp() override {
    Kiln_Error = 0;
    Kiln_Error_Message = nullptr;
    Kiln_Error_Routine = record_report;
    Reports.clear();
  }
  void TearDown() override {
    Kiln_Error = 0;
    Kiln_Error_Routine = nullptr;
  }
};

TEST_F(KlerrTest, ReportLinesByCodeAndText) {
  struct Case {
    int code;
    const char *text;
    std::vector<std::string> lines;
    int code_after;
  };
  // A null text leaves only the line for the code. A text given with code 0 or KL_UNKNOWN_OPCODE
  // stands alone, while with KL_UNDEFINED_NAME the code's line follows it. Code 0 always ends as
  // -3, so a report never leaves the state at no error.
  const Case cases[] = {
      {KL_UNDEFINED_NAME, "foo", {"foo", "Kiln Error: Undefined_Name"}, 3},
      {KL_TYPE_MISMATCH, nullptr, {"Kiln Error: Type Mismatch"}, 6},
      {0, "Table size exceeded!", {"Table size exceeded!"}, -3},
      {0, nullptr, {"Kiln Error: Unknown Error."}, -3},
      {KL_UNKNOWN_OPCODE, "bad op", {"bad op"}, -4},
      {KL_MALLOC_ERROR, nullptr, {"Kiln Error: Malloc Error."}, -5},
  };
  for (const Case &c : cases) {
    // Each row needs a fresh state, because the first code of a chain stays and would hide the
    // code of the next row.
    SetUp();
    Kiln_Error = c.code;
    EXPECT_EQ(Kiln_doerror(c.text), c.code_after);
    EXPECT_EQ(Reports, c.lines) << "code " << c.code;
    EXPECT_EQ(Kiln_Error, c.code_after);
  }
}

TEST_F(KlerrTest, FirstErrorStaysAndHostMessageIsUsedOnce) {
  Kiln_Error = KL_SYNTAX_ERROR;
  Kiln_doerror("x");
  Kiln_doerror("y");
  EXPECT_EQ(Kiln_Error, KL_SYNTAX_ERROR);

  Reports.clear();
  Kiln_Error_Message = "Host says no";
  Kiln_doerror(nullptr);
  // The first call used the host message and cleared the pointer, so this one falls back to the
  // text of the code.
  Kiln_doerror(nullptr);
  EXPECT_EQ(Reports, (std::vector<std::string>{"Kiln Error: Host says no",
                                               "Kiln Error: Syntax Error"}));
  EXPECT_EQ(Kiln_Error_Message, nullptr);
}

TEST_F(KlerrTest, LongMessageIsCutToTheReportLine) {
  std::string big(1000, 'n');
  // Only the pointer is stored, so the string must outlive the call to Kiln_doerror.
  Kiln_Error_Message = big.c_str();
  Kiln_doerror("detail");
  ASSERT_EQ(Reports.size(), 2u);
  EXPECT_EQ(Reports[0], "detail");
  // The prefix takes 12 characters, so 243 of the 1000 remain. The detail text is a report of its
  // own and does not shorten this one.
  EXPECT_EQ(Reports[1].size(), 255u);
  EXPECT_EQ(Reports[1].compare(0, 12, "Kiln Error: "), 0);
}

TEST_F(KlerrTest, WithoutRoutineWritesStandardError) {
  Kiln_Error_Routine = nullptr;
  Kiln_Error = KL_UNDEFINED_NAME;
  testing::internal::CaptureStderr();
  Kiln_doerror("nosuch");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "nosuch\r\nKiln Error: Undefined_Name\r\n");
}

// A service error (the line reader's) goes to the host's hook when there is
// one, which then owns the error state; without one it is an intrinsic error
// whose text reaches the report routine as it stands, or standard error.
TEST_F(KlerrTest, ServiceErrorsGoToTheHookElseTheReportRoutine) {
  Kiln_service_error("File not readable.");
  EXPECT_EQ(Kiln_Error, KL_INTRINSIC_ERROR);
  EXPECT_EQ(Reports, std::vector<std::string>{"File not readable."});

  Kiln_Error = KL_TYPE_MISMATCH;  // the first error stays
  Kiln_service_error("Realloc Error.");
  EXPECT_EQ(Kiln_Error, KL_TYPE_MISMATCH);

  Kiln_Error = 0;
  Reports.clear();
  Kiln_Service_Error_Hook = record_report;
  Kiln_service_error("Unable to malloc space.");
  // The fixture does not restore this hook, so it is cleared here; left in place it would take the
  // last service error of this test and those of later ones.
  Kiln_Service_Error_Hook = nullptr;
  EXPECT_EQ(Kiln_Error, 0);
  EXPECT_EQ(Reports, std::vector<std::string>{"Unable to malloc space."});

  Kiln_Error_Routine = nullptr;
  testing::internal::CaptureStderr();
  Kiln_service_error("File not readable.");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "File not readable.\r\n");
}

// The prefix tells the hook's output apart from the line that the exit routine writes itself.
static void exit_hook(const char *s) { fprintf(stderr, "hook:%s\n", s); }

TEST(KlerrExit, FatalExitCallsHookAndEndsWith255) {
  Kiln_Exit_Error_Hook = exit_hook;
  // The statement runs in a child process, so the test goes on afterwards. The pattern also fixes
  // the order: the hook is called before the message is written.
  EXPECT_EXIT(Kiln_exit_error("fatal thing"), ::testing::ExitedWithCode(255),
              "hook:fatal thing\nfatal thing\n");
  // The exit happened in the child only; the hook is still set in this process.
  Kiln_Exit_Error_Hook = nullptr;
}
