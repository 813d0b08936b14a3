/*
 * Implements the shared frame of the list pages: header, search box, and a splitter with the
 * page's list on the left and a foldable menu of action buttons on the right. Pages register
 * actions with predicates; a change of selection or rows re-evaluates these and shows or hides the
 * buttons. The fold state is the global g_SplitOpen, while each page keeps its own widths and
 * catches up with the global when it is shown. ApplySplitOpen is where a fold settles, whether it
 * was animated or not.
 */
#include "console/app/base_form.h"

#include <QAbstractItemView>
#include <QAction>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>
#include <cstdlib>

#include "console/app/icon_list.h"
#include "console/app/main_form.h"
#include "console/base/console_utilities.h"
#include "console/base/ui.h"
#include "console/widgets/filter_edit.h"

namespace kx {

namespace {

// Converts a length at 96 dots per inch to the page's density, rounding to the nearest pixel: 160
// at a factor of 1.5 gives 240.
int Scaled(int value) { return static_cast<int>(std::lround(value * g_ScaleFactor)); }

// The icons of the medium list at the page's density.
int MediumIconSize() { return IconSizesForPpi(static_cast<int>(std::lround(96 * g_ScaleFactor))).medium; }

// The side menu slides 20 pixels every 15 ms.
constexpr int kFoldStepPixels = 20;
constexpr int kFoldStepMs = 15;
// The open menu's buttons: icon this far from the left edge (at 96 dots per inch).
constexpr int kOpenButtonMargin = 12;

}  // namespace

void SideMenuButton::SetMargin(int margin) {
  if (margin == margin_) return;
  margin_ = margin;
  update();
}

// A negative margin leaves all drawing to the base class. Otherwise the style paints an empty
// button and the contents go on top from left to right: with a margin of 12, a 24-pixel icon and a
// factor of 1, the caption starts at 12 + 24 + 4 = 40.
void SideMenuButton::paintEvent(QPaintEvent* event) {
  if (margin_ < 0) {
    QToolButton::paintEvent(event);
    return;
  }
  QStylePainter painter(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  // The style draws the button's frame; icon and caption are placed here.
  QStyleOptionToolButton frame = option;
  frame.icon = QIcon();
  frame.text.clear();
  painter.drawComplexControl(QStyle::CC_ToolButton, frame);
  const QRect area = style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButton, this);
  int x = area.left() + margin_;
  if (!option.icon.isNull()) {
    const QIcon::Mode mode = !isEnabled()                                     ? QIcon::Disabled
                             : option.state.testFlag(QStyle::State_MouseOver) ? QIcon::Active
                                                                              : QIcon::Normal;
    const QPixmap pixmap = option.icon.pixmap(option.iconSize, devicePixelRatio(), mode);
    // The pixmap may hold more physical pixels than it covers on a dense screen; centring and
    // advancing need the logical size.
    const QSize shown = pixmap.deviceIndependentSize().toSize();
    painter.drawPixmap(x, area.top() + (area.height() - shown.height()) / 2, pixmap);
    x += shown.width() + Scaled(4);
  }
  if (option.toolButtonStyle != Qt::ToolButtonIconOnly && !option.text.isEmpty()) {
    // While the menu slides, the button can be narrower than margin and icon together, so the
    // width is held at zero or above.
    const QRect text_area(x, area.top(), std::max(area.right() - x, 0), area.height());
    const QString text = option.fontMetrics.elidedText(option.text, Qt::ElideRight, text_area.width());
    style()->drawItemText(&painter, text_area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, option.palette,
                          isEnabled(), text, QPalette::ButtonText);
  }
}

TfrmBaseForm::TfrmBaseForm(QWidget* parent) : QWidget(parent), open_width_(Scaled(160)), compact_width_(Scaled(48)) {
  pnlHeader = new QWidget(this);
  pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
  Image1 = new QLabel(pnlHeader);
  Image1->setObjectName(QStringLiteral("Image1"));
  lblHeader = new QLabel(QStringLiteral("HEADER"), pnlHeader);
  lblHeader->setObjectName(QStringLiteral("lblHeader"));
  QFont header = lblHeader->font();
  header.setPointSizeF(header.pointSizeF() * 1.4);
  lblHeader->setFont(header);
  lblStatus = new QLabel(pnlHeader);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  lblStatus->setTextFormat(Qt::PlainText);
  lblStatus->setMinimumWidth(1);
  // With the horizontal size hint ignored, a long status text cannot force the page wider;
  // ElideStatus shortens it to the room there is.
  lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  btnMenu = new QToolButton(pnlHeader);
  btnMenu->setObjectName(QStringLiteral("btnMenu"));
  btnMenu->setAutoRaise(true);
  btnMenu->setIconSize(QSize(MediumIconSize(), MediumIconSize()));
  btnMenu->setIcon(SvgIcon(icoMenu, MediumIconSize()));
  connect(btnMenu, &QToolButton::clicked, this, &TfrmBaseForm::btnMenuClick);
  auto* titles = new QVBoxLayout;
  titles->addWidget(lblHeader);
  titles->addWidget(lblStatus);
  auto* header_layout = new QHBoxLayout(pnlHeader);
  header_layout->addWidget(Image1);
  header_layout->addLayout(titles, 1);
  header_layout->addWidget(btnMenu, 0, Qt::AlignTop);

  pnlToolbar = new QWidget(this);
  pnlToolbar->setObjectName(QStringLiteral("pnlToolbar"));
  edtSearch = new FilterEdit(pnlToolbar);
  // The term is stored first because PopulateList takes its filter from FSearchTerm.
  connect(edtSearch, &FilterEdit::filterChanged, this, [this](const QString& term) {
    FSearchTerm = term;
    PopulateList();
  });
  auto* toolbar_layout = new QHBoxLayout(pnlToolbar);
  toolbar_layout->setContentsMargins(0, 0, 0, 0);
  toolbar_layout->addWidget(edtSearch);

  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setChildrenCollapsible(false);
  pnlClient = new QWidget(Splitter1);
  pnlClient->setObjectName(QStringLiteral("pnlClient"));
  client_layout_ = new QVBoxLayout(pnlClient);
  client_layout_->setContentsMargins(0, 0, 0, 0);
  client_layout_->addWidget(pnlToolbar);
  SplitView1 = new QWidget(Splitter1);
  SplitView1->setObjectName(QStringLiteral("SplitView1"));
  menu_layout_ = new QVBoxLayout(SplitView1);
  menu_layout_->setContentsMargins(0, 0, 0, 0);
  menu_layout_->addStretch(1);  // buttons stack at the top
  Splitter1->addWidget(pnlClient);
  Splitter1->addWidget(SplitView1);
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  // By the time this runs the handle has already moved. An accepted width has become open_width_;
  // a refused one is undone by going back to the last open width.
  connect(Splitter1, &QSplitter::splitterMoved, this, [this] {
    if (!Splitter1CanResize(Splitter1->sizes().value(1))) ApplySplitOpen();
  });

  fold_animation_ = new QVariantAnimation(this);
  connect(fold_animation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& width) { SetMenuWidth(width.toInt()); });
  // Opened or closed: the buttons take the state's captions and hints.
  connect(fold_animation_, &QVariantAnimation::finished, this, &TfrmBaseForm::ApplySplitOpen);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pnlHeader);
  layout->addWidget(Splitter1, 1);
  // Needs the splitter with both panes and the animation in place. During construction the virtual
  // RefreshButtons resolves to this class's own version.
  ApplySplitOpen();
}

// Adding the action to the page as well lets its shortcut work there without the button. The new
// button gets its look from the fold state here, but its visibility is settled only by the next
// ArrangeButtons.
QToolButton* TfrmBaseForm::AddPageAction(QAction* action, std::function<bool()> enabled) {
  auto* button = new SideMenuButton(SplitView1);
  button->setObjectName(QStringLiteral("btn") + action->objectName());
  button->setDefaultAction(action);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  addAction(action);
  // Before the stretch, so that the order stays the order of adding.
  menu_layout_->insertWidget(menu_layout_->count() - 1, button);
  actions_.push_back({action, std::move(enabled), button});
  RefreshButtons();
  return button;
}

// Call this after the view has its model: the signals are taken from the model and selection model
// present now, and ones set later would not re-arrange the buttons. Without a main action a double
// click only refreshes the enabling.
void TfrmBaseForm::ConnectList(QAbstractItemView* view, QAction* main_action) {
  connect(view, &QAbstractItemView::doubleClicked, this, [this, main_action] {
    // The predicates may depend on state that changed without a selection or row signal, so they
    // are asked again before the action is tested.
    UpdateActions();
    if (main_action != nullptr && main_action->isEnabled()) main_action->trigger();
  });
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
    UpdateActions();
    QMenu menu;
    FillPopupMenu(menu);
    // The position arrives in viewport coordinates, so the viewport has to map it, not the view,
    // whose header would shift it.
    if (!menu.isEmpty()) menu.exec(view->viewport()->mapToGlobal(at));
  });
  const auto rearrange = [this] { ArrangeButtons(); };
  if (view->selectionModel() != nullptr) {
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, rearrange);
  }
  if (view->model() != nullptr) {
    connect(view->model(), &QAbstractItemModel::modelReset, this, rearrange);
    connect(view->model(), &QAbstractItemModel::rowsInserted, this, rearrange);
    connect(view->model(), &QAbstractItemModel::rowsRemoved, this, rearrange);
  }
}

void TfrmBaseForm::UpdateActions() {
  // An action registered with an empty predicate is always enabled.
  for (const PageAction& entry : actions_) entry.action->setEnabled(!entry.enabled || entry.enabled());
}

// Updates are off while buttons come and go, so that the menu repaints once rather than per
// button. The predicates must run first, since visibility is read from the actions.
void TfrmBaseForm::ArrangeButtons() {
  SplitView1->setUpdatesEnabled(false);
  UpdateActions();
  for (const PageAction& entry : actions_) entry.button->setVisible(entry.action->isEnabled());
  SplitView1->setUpdatesEnabled(true);
}

// Relies on the enabling as it stands; the caller runs UpdateActions beforehand, as ConnectList
// does.
void TfrmBaseForm::FillPopupMenu(QMenu& menu) const {
  menu.clear();
  for (const PageAction& entry : actions_) {
    if (entry.action->isEnabled()) menu.addAction(entry.action);
  }
}

void TfrmBaseForm::FillGroupedPopupMenu(QMenu& menu, std::initializer_list<std::initializer_list<QAction*>> groups) {
  menu.clear();
  for (const auto& group : groups) {
    bool any = false;
    for (QAction* action : group) any = any || action->isEnabled();
    if (!any) continue;
    // The line is drawn only once a later group is known to contribute, so none leads, trails or
    // doubles: {a, b}, {c}, {d} with c disabled gives a, b, line, d.
    if (!menu.isEmpty()) menu.addSeparator();
    for (QAction* action : group) {
      if (action->isEnabled()) menu.addAction(action);
    }
  }
}

void TfrmBaseForm::RefreshButtons() {
  SplitView1->setUpdatesEnabled(false);
  for (const PageAction& entry : actions_) {
    entry.button->setIconSize(QSize(MediumIconSize(), MediumIconSize()));
    if (g_SplitOpen) {
      entry.button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      entry.button->SetMargin(Scaled(kOpenButtonMargin));
      entry.button->setToolTip(QString());
    } else {
      entry.button->setToolButtonStyle(Qt::ToolButtonIconOnly);
      entry.button->SetMargin(-1);
      entry.button->setToolTip(entry.action->toolTip());
    }
  }
  // Handle 1 lies between the list and the menu; a folded menu has a fixed width and must not be
  // dragged.
  Splitter1->handle(1)->setEnabled(g_SplitOpen);
  SplitView1->setUpdatesEnabled(true);
}

// Fixing the width first makes the splitter honour exactly this size; the list gets the rest, at
// least one pixel.
void TfrmBaseForm::SetMenuWidth(int width) {
  SplitView1->setFixedWidth(width);
  Splitter1->setSizes({std::max(Splitter1->width() - width, 1), width});
}

void TfrmBaseForm::ApplySplitOpen() {
  // Stopping before the end does not emit finished, so this cannot call itself through that
  // signal.
  if (fold_animation_->state() != QAbstractAnimation::Stopped) fold_animation_->stop();
  SetMenuWidth(g_SplitOpen ? open_width_ : compact_width_);
  if (g_SplitOpen) {
    // Open, the splitter may widen or narrow it.
    SplitView1->setMinimumWidth(0);
    SplitView1->setMaximumWidth(QWIDGETSIZE_MAX);
  }
  RefreshButtons();
}

// The slide starts at the present width, so a click in mid-slide turns it round without a jump.
// The settled look comes from ApplySplitOpen when the animation finishes.
void TfrmBaseForm::btnMenuClick() {
  // One fold state for every page, from now on and at the next start.
  g_SplitOpen = !g_SplitOpen;
  if (!isVisible()) {
    ApplySplitOpen();
    return;
  }
  // The buttons keep their look until the menu is fully open or shut.
  const int from = SplitView1->width();
  const int to = g_SplitOpen ? open_width_ : compact_width_;
  fold_animation_->stop();
  fold_animation_->setStartValue(from);
  fold_animation_->setEndValue(to);
  // Time is proportional to distance: from 48 to 160 is 112 pixels, 112 * 15 / 20 = 84 ms. Equal
  // widths would give 0, hence the minimum of 1.
  fold_animation_->setDuration(std::max(1, std::abs(to - from) * kFoldStepMs / kFoldStepPixels));
  fold_animation_->start();
}

bool TfrmBaseForm::FoldAnimating() const { return fold_animation_->state() == QAbstractAnimation::Running; }

void TfrmBaseForm::FinishFoldAnimation() {
  if (FoldAnimating()) ApplySplitOpen();
}

// In a splitter 800 wide with a compact width of 48, 200 is taken (above 96, below 600 / 2 = 300),
// but 280 is refused because half the centre is then only 260.
bool TfrmBaseForm::Splitter1CanResize(int new_width) {
  const int centre = Splitter1->width() - new_width;
  if (!g_SplitOpen || new_width <= 2 * compact_width_ || new_width >= centre / 2) return false;
  open_width_ = new_width;
  return true;
}

// An empty list gives the "none" text even while a filter is set. Each arg call fills the lowest
// marker left, so the count listed has to come before the total.
QString TfrmBaseForm::StatusLine(const StatusTexts& texts, int listed, int total, bool filtered) {
  if (listed == 0) return texts.none;
  if (filtered) return texts.filtered.arg(listed).arg(total);
  return texts.all.arg(listed);
}

// The whole text is kept in status_, because the label may hold a shortened one; a wider page can
// then show more of it again.
void TfrmBaseForm::SetStatus(const QString& text) {
  status_ = text;
  ElideStatus();
}

void TfrmBaseForm::ElideStatus() {
  // The status line may hold names and texts from the server.
  lblStatus->setToolTip(PlainToolTip(status_));
  // A page whose status line wraps shows it whole.
  if (lblStatus->wordWrap()) {
    lblStatus->setText(status_);
    return;
  }
  lblStatus->setText(lblStatus->fontMetrics().elidedText(status_, Qt::ElideRight, std::max(lblStatus->width(), 1)));
}

// IDs are compared as strings and the first match wins. An empty or vanished ID falls back to the
// first row; an empty list is left untouched.
void TfrmBaseForm::SelectLastID(QAbstractItemView& view, const QString& last_id, int id_role) {
  const QAbstractItemModel* model = view.model();
  if (model == nullptr || model->rowCount() == 0) return;
  QModelIndex chosen = model->index(0, 0);
  if (!last_id.isEmpty()) {
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex index = model->index(row, 0);
      if (index.data(id_role).toString() == last_id) {
        chosen = index;
        break;
      }
    }
  }
  // Setting the current index also emits currentChanged when it moves, which re-arranges the
  // buttons of a view joined through ConnectList.
  view.selectionModel()->setCurrentIndex(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view.scrollTo(chosen);
}

// Another page may have changed g_SplitOpen while this one was hidden, so the fold state is
// applied afresh on each show.
void TfrmBaseForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ApplySplitOpen();
}

void TfrmBaseForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ElideStatus();
}

}  // namespace kx
