// The window's message boxes, as shown: their buttons read in Turkish whatever the locale, and
// each button gives its own answer.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/qt_dialogs.h"

namespace kovlin {
namespace {

struct Seen {
  std::vector<std::string> buttons;  // the texts, left to right as the box lays them out
};

// Runs the call that shows a box; once the box is up, notes its buttons' texts and clicks the
// one with the given text.
Seen AnswerBox(const std::function<void()>& show, const std::string& click) {
  Seen seen;
  QTimer timer;
  timer.setInterval(1);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    timer.stop();
    QAbstractButton* chosen = nullptr;
    for (QAbstractButton* button : box->buttons()) {
      seen.buttons.push_back(button->text().toStdString());
      if (button->text().toStdString() == click) chosen = button;
    }
    if (chosen == nullptr) chosen = box->buttons().first();
    chosen->click();
  });
  timer.start();
  show();
  return seen;
}

std::vector<std::string> Sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

class MessageBoxTest : public ::testing::Test {
 protected:
  // An English locale, where Qt's own texts would be "Yes", "No", "Cancel" and "OK".
  MessageBoxTest() : old_locale_(QLocale()) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  ~MessageBoxTest() override { QLocale::setDefault(old_locale_); }

  QLocale old_locale_;
  QtDialogs dialogs_;
  QtPrompter prompter_;
};

TEST_F(MessageBoxTest, TheWindowsBoxesReadInTurkish) {
  const std::vector<std::string> ok = {"Tamam"};
  EXPECT_EQ(AnswerBox([&] { dialogs_.ShowMessage("bitti"); }, "Tamam").buttons, ok);
  EXPECT_EQ(AnswerBox([&] { dialogs_.ShowWarning("Uyarı", "dikkat"); }, "Tamam").buttons, ok);
  EXPECT_EQ(AnswerBox([&] { dialogs_.ShowError("hata"); }, "Tamam").buttons, ok);

  const std::vector<std::string> yes_no_cancel = Sorted({"Evet", "Hayır", "İptal"});
  struct Case {
    std::string click;
    DialogAnswer answer;
  };
  for (const Case& c : {Case{"Evet", DialogAnswer::kYes}, Case{"Hayır", DialogAnswer::kNo},
                        Case{"İptal", DialogAnswer::kCancel}}) {
    SCOPED_TRACE(c.click);
    DialogAnswer answer = DialogAnswer::kCancel;
    const Seen seen =
        AnswerBox([&] { answer = dialogs_.AskYesNoCancel("Soru", "emin misiniz?"); }, c.click);
    EXPECT_EQ(Sorted(seen.buttons), yes_no_cancel);
    EXPECT_EQ(answer, c.answer);
  }
}

TEST_F(MessageBoxTest, TheEnginesQuestionsReadInTurkish) {
  struct Case {
    PromptButtons buttons;
    std::vector<std::string> texts;
    std::string click;
    PromptAnswer answer;
  };
  const std::vector<Case> cases = {
      {PromptButtons::kOk, {"Tamam"}, "Tamam", PromptAnswer::kOk},
      {PromptButtons::kOkCancel, {"Tamam", "İptal"}, "İptal", PromptAnswer::kCancel},
      {PromptButtons::kOkCancel, {"Tamam", "İptal"}, "Tamam", PromptAnswer::kOk},
      {PromptButtons::kYesNoCancel, {"Evet", "Hayır", "İptal"}, "Hayır", PromptAnswer::kNo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.click);
    PromptAnswer answer = PromptAnswer::kCancel;
    const Seen seen = AnswerBox(
        [&] { answer = prompter_.Ask("Disk", "sonraki diski takın", c.buttons); }, c.click);
    EXPECT_EQ(Sorted(seen.buttons), Sorted(c.texts));
    EXPECT_EQ(answer, c.answer);
  }
}

}  // namespace
}  // namespace kovlin
