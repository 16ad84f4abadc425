// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTextDocumentLayout>
#include <QRectF>
#include <QSizeF>
#include <QTextLayout>

#include <cstdint>
#include <memory>
#include <vector>

class QTextBlock;

namespace tamsu::app {

// The layout of the sheet's document: one column of blocks in the root frame, no tables, lists,
// floats or pages. A block is laid out only when something needs it (drawn, hit, asked for its
// rectangle); until then its height is estimated as one line of its line spacing plus its bottom
// margin. The heights sit in a Fenwick tree, so the top of a block and the block at a height are
// found in O(log n), and an edit lays out and moves only the blocks it changed: the cost of a
// keystroke does not grow with the sheet.
//
// The geometry is that of Qt's own document layout for such a document: lines as wide as the page
// less the root frame's margins, each as high as its font's line (rounded up) plus the block's
// line distance (QTextBlockFormat::LineDistanceHeight), the bottom margin below each block, the
// root frame's top and bottom margins above and below all. Block top margins are not supported.
class SheetLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT
    // Read and written by QTextEdit (setCursorWidth) by this name.
    Q_PROPERTY(int cursorWidth READ cursorWidth WRITE setCursorWidth)

public:
    explicit SheetLayout(QTextDocument* document);

    // A block longer than this is a long one: it shows only its first maxLaidOut characters,
    // laid out in a layout of their own. Qt's layout of a block, whatever lines it makes,
    // analyses the block's whole text at once (a line of 20 million characters: seconds and a
    // gigabyte, at every layout), so a long block's own layout is left alone; its text stays
    // whole in the document.
    static constexpr int maxLaidOut = 1 << 18;
    static bool isLong(const QTextBlock& block);
    // How many of a block's characters it shows: all, or a long block's first maxLaidOut (one
    // fewer where that would split a surrogate pair).
    static int shownLength(const QTextBlock& block);
    // The layout that shows a block: the block's own, or a long block's other one. Either is
    // laid out once the block is (blockBoundingRect).
    const QTextLayout* shownLayout(const QTextBlock& block) const;
    // The character formats of a long block's shown part (another block's go into its layout).
    void setLongFormats(const QTextBlock& block, const QList<QTextLayout::FormatRange>& formats);

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override;
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

    int cursorWidth() const { return cursorWidth_; }

    void setCursorWidth(int width);

    // While deferring, a change that adds or removes no block only marks its blocks for layout,
    // which then happens when they are next needed: several changes to one block (its colours,
    // then its spacing) lay it out once.
    void setDeferring(bool on);

    // Whether a block's layout is current (its height no longer an estimate).
    bool isLaidOut(const QTextBlock& block) const;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    struct Frame {
        double left = 0;   // x of every block
        double top = 0;    // y of the first block
        double bottom = 0; // below the last block
        double width = 0;  // of a line
        double pageWidth = 0;
        double line = 0;  // one line of the default font, rounded up
        double scale = 1; // device pixels per document pixel
        bool null = true; // no page size yet: nothing is laid out
        bool operator==(const Frame&) const = default;
    };

    Frame measureFrame() const;
    double scale() const;
    double estimate(const QTextBlock& block) const;
    double layBlock(const QTextBlock& block) const;
    QTextLayout* layoutOf(const QTextBlock& block, int number) const;
    void ensureLaidOut(const QTextBlock& block, int number) const;
    double topOf(int number) const;
    int blockAt(double y) const;
    double contentHeight() const;
    void rebuildTree() const;
    void setHeight(int number, double height) const;
    void announceLater(double fromY) const;
    void announce();

    // Per block, by block number; mutable since queries lay blocks out as they go.
    mutable std::vector<double> heights; // line advances and bottom margin
    mutable std::vector<uint8_t> laid;   // 1: the height is the laid-out one
    mutable std::vector<double> tree;    // Fenwick tree over heights, 1-based

    // The shown parts of long blocks, by block number, in its order.
    struct Long {
        int number = 0;
        std::unique_ptr<QTextLayout> layout;
        QList<QTextLayout::FormatRange> formats;
    };

    mutable std::vector<Long> longs;
    mutable double total = 0;
    mutable double changedFrom = -1; // lazily laid blocks moved what lies below this y
    mutable bool announcing = false;
    bool deferring = false;
    double lastHeight = -1; // the document height last announced
    Frame frame;
    int cursorWidth_ = 1;
};

} // namespace tamsu::app
