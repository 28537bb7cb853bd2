// A dialog that nobody answers must fail the window tests, not block them
// until ctest's time limit: the guard in main and ModalAnswer close it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QPushButton>

#include "guitest.h"

namespace ve2 {
namespace {

// A window whose port does not exist: "Start Update" ends in the error box
// at once.
class UnansweredBox : public ::testing::Test {
 protected:
  UnansweredBox() {
    dir.Write("VE2_Upd.INF", "\"/dev/nonexistent-ve2\"\r\n115200\r\n");
    dir.Write("VE2_0001.ZRU", "SO,1,1\r\n");  // a package: the port is the fault
    window = std::make_unique<MainWin>(dir.path());
  }
  // Until the update has ended and its box has gone.
  void Start() {
    test::Child<QPushButton>(*window, "Update_But")->click();
    test::ProcessUntil([this] { return !window->updating() && !QApplication::activeModalWidget(); }, 10);
  }
  test::TempDir dir;
  std::unique_ptr<MainWin> window;
};

TEST_F(UnansweredBox, ErrorBoxNoTestExpectsFailsTheTestAndIsClosed) {
  EXPECT_NONFATAL_FAILURE(Start(), "unexpected dialog: QMessageBox \"Fehler beim Update | \nOpen ComPort:");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(test::LabelText(*window, "InfoTxt"), " Fehler beim Update (20040)");
}

TEST_F(UnansweredBox, AnswerThatLeavesTheBoxOpenFailsTheTestAndIsClosed) {
  test::ModalAnswer modal([](QWidget*) {});
  EXPECT_NONFATAL_FAILURE(Start(), "dialog left open by the test's answer: QMessageBox");
  EXPECT_EQ(modal.count, 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace ve2
