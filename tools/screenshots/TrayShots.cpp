// The tray menu with its "Restore" submenu open on the tool pages'
// histories, drawn as the desktop shows the two menus side by side.
#include "tools/screenshots/Screenshots.h"

#include "app/MainForm.h"
#include "app/ToolPages.h"
#include "app/Tray.h"
#include "backup/editor/BackupForm.h"
#include "core/Settings.h"
#include "platform/Thread.h"
#include "ui/qt/MenuBinding.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace vl::shots {

bool RenderTrayMenu(const QString &ADir, const TShotTheme &ATheme)
{
    QTemporaryDir tasks;
    if (!tasks.isValid())
        return false;
    const QString savedFolder = TaskFolder;
    TaskFolder = tasks.path() + QLatin1Char('/');
    bool ok = false;
    {
        TBackupForm form;
        TBuMainForm main(form, nullptr);
        FillExampleToolPages(main);
        main.ToolPages->LoadHistories();
        TMainTray &tray = main.Tray();
        QMenu menu;
        BindMenu(&menu, tray.pmTaskbar);
        menu.popup(QPoint(20, 20));
        ProcessMessages();
        QAction *restore = nullptr;
        for (QAction *action : menu.actions())
            if (action->menu() && action->text().remove(QLatin1Char('&')) == tray.itRestore->Caption())
                restore = action;
        if (restore) {
            menu.setActiveAction(restore);
            QMenu *sub = restore->menu();
            const QRect item = menu.actionGeometry(restore);
            sub->popup(menu.mapToGlobal(item.topRight()));
            ProcessMessages();
            // The submenu overlaps the menu's edge by nothing: the two
            // pictures side by side, the submenu at its item's height.
            const QPixmap left = menu.grab();
            const QPixmap right = sub->grab();
            QPixmap both(left.width() + right.width(), std::max(left.height(), item.top() + right.height()));
            both.fill(Qt::transparent);
            QPainter painter(&both);
            painter.drawPixmap(0, 0, left);
            painter.drawPixmap(left.width(), item.top(), right);
            painter.end();
            const QString file =
                QDir(ADir).filePath(QStringLiteral("traymenu-") + ATheme.Name + QStringLiteral(".png"));
            ok = both.save(file, "PNG");
            std::printf("%s\n", qPrintable(file));
            sub->hide();
        }
        if (!ok)
            std::fprintf(stderr, "cannot render the tray menu\n");
        menu.hide();
    }
    TaskFolder = savedFolder;
    return ok;
}

} // namespace vl::shots
