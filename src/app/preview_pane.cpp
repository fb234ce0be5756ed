/*
 * Shows one search row's block definition. refresh looks the row's drawing up in a DrawingCache,
 * builds a display list for the definition, and fills the info label with the block's name,
 * number, entity counts and size. It then hands the list to PreviewCanvas. When the drawing is not
 * cached yet, a loading message stands in, and the cache's loaded signal calls refresh again for
 * the same path. The canvas keeps a zoom factor and a pixel pan on top of a fit of the list's
 * extent into the pane less an 8-pixel margin. Wheel, drag and double-click change only those two
 * values, and showList resets them.
 */
#include "app/preview_pane.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "app/drawing_cache.h"
#include "app/preview_painter.h"
#include "app/qt_text.h"

namespace tarnwick {

namespace {

constexpr int kMargin = 8;

// Trims trailing zeros and then a bare point. For example, 12.5 gives "12.500" and then "12.5",
// and 3 gives "3.000" and then "3".
QString Number(double v) {
  // Drawing units as the user typed them: no grouping, at most 3 decimals.
  QString s = QString::number(v, 'f', 3);
  if (s.contains(u'.')) {
    while (s.endsWith(u'0')) s.chop(1);
    if (s.endsWith(u'.')) s.chop(1);
  }
  // A small negative value such as -0.0004 formats as "-0.000" and trims to "-0", so it is shown
  // as "0".
  return s == QStringLiteral("-0") ? QStringLiteral("0") : s;
}

}  // namespace

PreviewCanvas::PreviewCanvas(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PreviewCanvas"));
  setMinimumSize(80, 80);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  p.setColor(QPalette::WindowText, QColor(90, 90, 90));
  setPalette(p);
  setCursor(Qt::OpenHandCursor);
}

void PreviewCanvas::showList(std::shared_ptr<const draw::DisplayList> list, const QString& message) {
  list_ = std::move(list);
  message_ = message;
  fit();
}

// With zoom 1 and no pan, view() is exactly the fit of the extent into the pane.
void PreviewCanvas::fit() {
  zoom_ = 1;
  pan_ = QPointF();
  update();
}

// Callers must have checked that list_ and its extent are set, since the extent is dereferenced. A
// drawing point maps through the fit first and then through z, which is p → (p − c)·zoom + c +
// pan.
QTransform PreviewCanvas::view() const {
  const QRectF target = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
  QTransform t = FitTransform(*list_->extent, target);
  // Zoom about the centre of the pane, then pan.
  const QPointF c = target.center();
  QTransform z;
  z.translate(c.x() + pan_.x(), c.y() + pan_.y());
  z.scale(zoom_, zoom_);
  z.translate(-c.x(), -c.y());
  return t * z;
}

void PreviewCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // With no list or an empty extent, only the message is drawn. An empty message leaves the pane
  // blank.
  if (!list_ || !list_->extent) {
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin), Qt::AlignCenter | Qt::TextWordWrap,
                     message_);
    return;
  }
  PaintDisplayList(painter, *list_, view());
}

void PreviewCanvas::wheelEvent(QWheelEvent* event) {
  if (!list_ || !list_->extent) return;
  // One wheel notch reports 120, so one notch is 1 step. Finer devices give fractions of a step.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0) return;
  // One notch in gives 1.25, two give 1.5625, and one notch out gives 0.8.
  const double factor = std::pow(1.25, steps);
  // At either bound next equals zoom_, so the pan below does not change either.
  const double next = std::clamp(zoom_ * factor, 0.05, 10000.0);
  // Keep the drawing point under the cursor where it is.
  const QRectF target = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
  const QPointF c = target.center() + pan_;
  const QPointF at = event->position();
  // The point under the cursor sits at (q − c0)·zoom + c0 + pan. Keeping it at `at` after the zoom
  // gives this shift. For example, with the cursor 100 px right of c and zoom going from 1 to
  // 1.25, the pan moves by 100·(1 − 1.25) = −25 px.
  pan_ += (at - c) * (1 - next / zoom_);
  zoom_ = next;
  update();
  event->accept();
}

void PreviewCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Only the left button starts a drag. Moves without it are ignored below.
    dragFrom_ = event->position().toPoint();
    setCursor(Qt::ClosedHandCursor);
  }
}

void PreviewCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (!dragFrom_) return;
  const QPoint now = event->position().toPoint();
  // The pan is in pixels applied after the zoom, so the drawing follows the cursor one-to-one at
  // any zoom. dragFrom_ advances so that each move adds only its own delta.
  pan_ += QPointF(now - *dragFrom_);
  dragFrom_ = now;
  update();
}

// Any button's release ends the drag.
void PreviewCanvas::mouseReleaseEvent(QMouseEvent*) {
  dragFrom_.reset();
  setCursor(Qt::OpenHandCursor);
}

void PreviewCanvas::mouseDoubleClickEvent(QMouseEvent*) { fit(); }

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Preview"));
  // The cache is parented to the pane, so Qt deletes it with the pane.
  cache_ = new DrawingCache(4, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  canvas_ = new PreviewCanvas(this);
  layout->addWidget(canvas_, 1);
  info_ = new QLabel(this);
  info_->setObjectName(QStringLiteral("PreviewInfo"));
  // Block names are shown as they are, never as markup.
  info_->setTextFormat(Qt::PlainText);
  info_->setWordWrap(true);
  info_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  info_->setContentsMargins(6, 2, 6, 4);
  layout->addWidget(info_);
  // The label stays hidden until setInfo gives it text.
  info_->hide();
  // A finished read comes back through drawingLoaded, which redraws only if it is the current
  // row's file.
  connect(cache_, &DrawingCache::loaded, this, &PreviewPane::drawingLoaded);
}

PreviewPane::~PreviewPane() = default;

QString PreviewPane::infoText() const { return info_->text(); }

// The line below the drawing takes no room while there is nothing to say.
void PreviewPane::setInfo(const QString& text) {
  info_->setText(text);
  info_->setVisible(!text.isEmpty());
}

void PreviewPane::showRow(const SearchRow& row) {
  row_ = row;
  refresh();
}

void PreviewPane::drawingLoaded(const QString& path) {
  // Reads of other files finish silently. They are used when their row is shown.
  if (FromQ(path) == row_.path) refresh();
}

void PreviewPane::forgetDrawings() {
  cache_->clear();
  // This drops the pane's own reference too, so the next refresh cannot take a fresh read for the
  // old one.
  shownDrawing_.reset();
}

void PreviewPane::refresh() {
  // A blank row, such as the grid's placeholder, clears both the canvas and the info line.
  if (row_.definition < 0 || row_.path.empty()) {
    shownDrawing_.reset();
    canvas_->showList(nullptr);
    setInfo(QString());
    return;
  }
  std::shared_ptr<const LoadedDrawing> drawing = cache_->find(row_.path);
  if (!drawing) {
    // Clearing the shown drawing makes sure the check below fails once the read arrives, so the
    // block is then drawn.
    shownDrawing_.reset();
    canvas_->showList(nullptr, tr("読み込み中…"));
    setInfo(ToQ(row_.block));
    return;
  }
  // Selecting another row of the same block keeps the current view. Calling showList would rebuild
  // the list and reset zoom and pan.
  if (drawing == shownDrawing_ && row_.definition == shownDefinition_) return;
  shownDrawing_ = drawing;
  shownDefinition_ = row_.definition;

  const TEntJwwBlockDef* def = drawing->definition(row_.definition);
  // With a context, the file was read but this definition could not be; without one, the file
  // itself could not be read. shownDrawing_ is already set, so the same row is not retried until
  // the drawing changes.
  if (!def) {
    canvas_->showList(nullptr, drawing->context ? tr("このブロックは読み取れませんでした。")
                                                : tr("図面を読み取れませんでした。"));
    setInfo(ToQ(row_.block));
    return;
  }
  auto list = std::make_shared<draw::DisplayList>(draw::BuildDisplayList(*drawing->context, row_.definition));
  // An extent is missing when the list has nothing to draw. Then no size line is added and the
  // canvas shows the message instead.
  const bool nothing = !list->extent;
  const draw::EntityCounts n = draw::CountsOf(*def);
  QStringList lines;
  // One arg() for both, so that a "%1" inside the block name stays as it is.
  lines << tr("%1　（ブロック番号 %2）").arg(ToQ(row_.block), QString::number(def->nNumber));
  lines << tr("線 %1　円・円弧 %2　点 %3　文字 %4　寸法 %5　ソリッド %6　ブロック %7")
               .arg(n.line)
               .arg(n.arc)
               .arg(n.point)
               .arg(n.text)
               .arg(n.dimension)
               .arg(n.solid)
               .arg(n.insert);
  if (!nothing)
    lines << tr("大きさ %1 × %2").arg(Number(list->extent->width()), Number(list->extent->height()));
  // These warnings add to the counts; they do not replace them.
  if (!drawing->complete) lines << tr("図面は途中までしか読めませんでした。");
  if (list->truncated) lines << tr("図形が多すぎるため一部だけを表示しています。");
  setInfo(lines.join(u'\n'));
  // The message is passed every time but only appears when the list is null.
  canvas_->showList(nothing ? nullptr : std::move(list), tr("表示できる図形がありません。"));
}

}  // namespace tarnwick
