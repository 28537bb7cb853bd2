// A whole sample package through the real serial port into ve2sim, checked
// with ve2sim's own comparison of its report with the package's description.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "../recordingview.h"
#include "../samplerun.h"
#include "loconet/comport.h"
#include "platform/qt/eventloopclock.h"
#include "platform/qt/qtserialport.h"
#include "pty.h"

namespace ve2 {
namespace {

using e2e::RunSim;

TEST(SampleE2E, WholePackageThroughThePortLeavesWhatItsDescriptionExpects) {
  QTemporaryDir dir;
  const QString package = dir.filePath("package");
  const QString report = dir.filePath("report.txt");
  QString out;
  ASSERT_EQ(RunSim({"--make-sample", package, "--seed", "5", "--serial", "2500000"}, out), 0);

  {
    e2e::SimProcess sim;
    const std::string path = sim.Start({"--serial", "2500000", "--kpu-restart-delay", "0.2", "--spu-restart-delay",
                                        "0.2", "--report", report});
    ASSERT_FALSE(path.empty());
    QtSerialPort port;
    EventLoopClock clock;
    test::RecordingView view;
    Session s(clock, port, view);
    s.AppPath = package.toStdString();
    int16_t err = 0;
    OpenComPort(s.link, path, err);
    ASSERT_EQ(err, 0);
    std::string step;
    EXPECT_EQ(test::WriteSamplePackage(s, (s.AppPath / "VE2_0204.ZRU").string(), step), 0) << step;
    EXPECT_EQ(view.serial, "1202500000");
    EXPECT_EQ(view.progress.back(), 100);
    port.Close();
  }  // ve2sim writes its report as it ends

  EXPECT_EQ(RunSim({"--compare", package, report}, out), 0) << out.toStdString();
  // A description that the report does not meet is named.
  ASSERT_EQ(RunSim({"--make-sample", package, "--seed", "6", "--serial", "2500000"}, out), 0);
  EXPECT_EQ(RunSim({"--compare", package, report}, out), 1);
  EXPECT_TRUE(out.contains("block kpu 0: differs from byte")) << out.toStdString();
}

}  // namespace
}  // namespace ve2
