#include "kmEditor/CControlTab.h"

#include <QTabBar>

#include <kmUiKit/kmUiIcons.h>

#include "kmEditor/CCtrlTabBase.h"
#include "kmEditor/kmEditorImages.h"
#include "kmEditor/kmEditorStrings.h"

CControlTab::CControlTab(QWidget* parent) : QTabWidget(parent) {
    setDocumentMode(false);
    setUsesScrollButtons(true);
    setElideMode(Qt::ElideNone);
    setIconSize(QSize(18, 18));
    tabBar()->setExpanding(false);
}

int CControlTab::AddPage(CCtrlTabBase* page) {
    return addTab(page, kmUi::SvgIcon(kmEditorImagePath(page->TitleId())), kmEditorText(page->TitleId()));
}
