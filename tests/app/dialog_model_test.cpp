/*
 * Checks the dialog model on its own: the controls it starts with, how the progress-bar operations
 * keep a position within its range, and whether concurrent writers leave consistent values. Each
 * hub row contributes four controls to the count, next to nine others.
 */
#include "app/dialog_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/sim_pc.h"

namespace {

class DialogModelTest : public ::testing::Test {
 protected:
  testsupport::SimPc pc;
  dlg::CDialogModel model;
};

TEST_F(DialogModelTest, ControlsAsTheTemplateCreatesThem) {
  EXPECT_EQ(model.Title(), L"508FWUpgradeTool");
  EXPECT_EQ(model.All().size(), 9u + 4u * dlg::kHubRows);
  auto result = model.Get(dlg::kIdResult);
  EXPECT_EQ(result.kind, dlg::Kind::kColourStatic);
  EXPECT_EQ(result.text, L"Update Status");
  EXPECT_EQ(result.align, dlg::Align::kCentre);
  EXPECT_FALSE(model.Get(dlg::kIdStart).visible);
  EXPECT_FALSE(model.Get(dlg::kIdHubCount).visible);
  EXPECT_EQ(model.Get(dlg::kIdModeLabel).align, dlg::Align::kRight);
  EXPECT_EQ(model.Text(dlg::kIdRowLabel[4]), L"Hub 5:");
  EXPECT_FALSE(model.Get(dlg::kIdRowSpeed[2]).visible);
  EXPECT_EQ(model.Get(dlg::kIdRowProgress[0]).kind, dlg::Kind::kTextProgress);
  // An id that is not in the template is reported as absent.
  EXPECT_FALSE(model.Has(4242));
}

TEST_F(DialogModelTest, ProgressBarStaysInItsRange) {
  const uint32_t bar = dlg::kIdOverallProgress;
  model.SetRange(bar, 0, 100);
  // SetPos answers the previous position (0) and clamps 250 to the upper bound.
  EXPECT_EQ(model.SetPos(bar, 250), 0);
  EXPECT_EQ(model.Pos(bar), 100);
  model.SetPos(bar, -5);
  EXPECT_EQ(model.Pos(bar), 0);
  model.SetPos(bar, 99);
  model.StepIt(bar);
  EXPECT_EQ(model.Pos(bar), 100);
  // Stepping past the upper bound wraps to the lower bound rather than clamping: 100 + 1 gives 0.
  model.StepIt(bar);  // past the end it starts over
  EXPECT_EQ(model.Pos(bar), 0);
  EXPECT_EQ(model.SetBarColour(bar, dlg::Rgb(250, 50, 50)), dlg::kSystemColour);
}

TEST_F(DialogModelTest, WorkersUpdateBarsConcurrently) {
  std::vector<std::unique_ptr<os::Thread>> workers;
  for (int row = 0; row < dlg::kHubRows; ++row) {
    workers.push_back(os::Env().StartThread([this, row] {
      for (int p = 0; p <= 100; ++p) {
        model.SetPos(dlg::kIdRowProgress[row], p);
        model.SetText(dlg::kIdRowVersion[row], L"230830_15_01_04");
      }
    }));
  }
  // One hundred steps of the default step 1 take the overall bar from 0 to exactly 100, so it
  // never wraps. This runs on the test thread while the workers write their own rows.
  for (int i = 0; i < 100; ++i) model.StepIt(dlg::kIdOverallProgress);
  for (auto& worker : workers) ASSERT_TRUE(worker->Join(os::kInfinite));
  for (uint32_t bar : dlg::kIdRowProgress) EXPECT_EQ(model.Pos(bar), 100);
  EXPECT_EQ(model.Pos(dlg::kIdOverallProgress), 100);
  // The bound counts 202 writes per worker, 101 positions and 101 texts, for five workers, plus
  // the 100 steps.
  EXPECT_GE(model.Revision(), 5u * 202u + 100u);
}

}  // namespace
