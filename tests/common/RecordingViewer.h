// A text viewer window for tests: opens and closes the dialog as a real
// window would and hands each shown dialog to Shown, which records what
// the test needs (file name, text).
#pragma once

#include "ui/TextViewer.h"

#include <functional>
#include <utility>

namespace vl::test {

class TRecordingViewer : public ITextViewerView {
public:
    TRecordingViewer(TShowTextDialog &ADialog, std::function<void(const TShowTextDialog &)> AShown)
        : FDialog(ADialog), FShown(std::move(AShown))
    {
    }
    void SetCaption(const QString &) override {}
    void PlaceAt(QPoint) override {}
    QRect Geometry() const override { return FGeom; }
    void SetGeometry(const QRect &ARect) override { FGeom = ARect; }
    bool IsShowing() const override { return FShowing; }
    void ShowViewer(bool AModal) override
    {
        FShowing = true;
        FDialog.FormShow();
        FShown(FDialog);
        if (AModal)
            CloseViewer();
    }
    void CloseViewer() override
    {
        if (!FShowing)
            return;
        FShowing = false;
        FDialog.FormClose();
    }
    void BringToFront() override {}
    QRect ScreenRect(const TControlState *) const override { return FGeom; }
    QString ResolvePrinter(const QString &) override { return QString(); }
    bool PrintJob(const TPrintJob &, bool) override { return false; }
    QString AskOpenFile(const QString &, const QString &) override { return QString(); }
    bool AskFont(TViewerFont &) override { return false; }
    int AskCodePage(const QStringList &, int) override { return -1; }
    void ShowFindDialog(QPoint) override {}

private:
    TShowTextDialog &FDialog;
    std::function<void(const TShowTextDialog &)> FShown;
    QRect FGeom{100, 80, 800, 500};
    bool FShowing = false;
};

} // namespace vl::test
