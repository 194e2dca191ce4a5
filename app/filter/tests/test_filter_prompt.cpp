// The Qt prompt's questions: which button Enter takes, and what each answer returns.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "NXPrompt.h"

namespace {

// NoButton stays in place when no message box was found, and it matches none of the expected
// buttons.
struct Seen {
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    bool answer = false;
};

// Asks through the Qt prompt and answers with Enter, as a user who accepts the default does.
Seen askWithEnter(const std::function<bool(NXPrompt*)>& ask) {
    Seen seen;
    // Queued before the question is asked, because the modal box blocks the caller. The box's own
    // event loop then runs this callback, while `seen` is still alive on the stack.
    QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        seen.defaultButton = box->standardButton(box->defaultButton());
        box->defaultButton()->click();
    });
    // Installing null makes the Qt prompt current, whatever prompt was installed before.
    NXPrompt::install(nullptr);
    seen.answer = ask(NXPrompt::current());
    return seen;
}

}  // namespace

TEST(QtPrompt, QuestionsTakeTheirDefaultButton) {
    struct Case {
        const char* what;
        std::function<bool(NXPrompt*)> ask;
        QMessageBox::StandardButton expected;
    } cases[] = {
        {"confirm", [](NXPrompt* p) { return p->confirm("T", "Go?", QString(), false); }, QMessageBox::No},
        {"confirm, yes by default", [](NXPrompt* p) { return p->confirm("T", "Go?", QString(), true); },
         QMessageBox::Yes},
        {"rich question", [](NXPrompt* p) { return p->richQuestion("T", "<p>Go?"); }, QMessageBox::No},
        {"rich question, yes by default",
         [](NXPrompt* p) { return p->richQuestionDefaultYes("T", "<p>Go?"); }, QMessageBox::Yes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Seen seen = askWithEnter(c.ask);
        EXPECT_EQ(seen.defaultButton, c.expected);
        // Only Yes may return true. The answer is checked apart from the button, so a right
        // default with a wrongly mapped result still fails.
        EXPECT_EQ(seen.answer, c.expected == QMessageBox::Yes);
    }
}
