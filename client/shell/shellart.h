#pragma once
// The shell's pictures, drawn by the program itself at run time: the login artwork, the contact pictures,
// the left-bar pictures and the welcome banner.
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QVector>

class QPainter;

namespace qv::art {

// Indexes into the left bar's group pictures (36 x 36).
enum GroupPicture { GroupPurchase, GroupBasic, GroupSales, GroupFinance, GroupPictureCount };

// Indexes into the left bar's item pictures (28 x 28).
enum ItemPicture {
    ItemPurchaseIn,
    ItemPurchaseReturn,
    ItemPurchaseStock,
    ItemPurchaseCheck,
    ItemGoods,
    ItemCompany,
    ItemSalesOut,
    ItemSalesReturn,
    ItemSalesStock,
    ItemSalesCheck,
    ItemJournal,
    ItemPayable,
    ItemReceivable,
    ItemJournalStats,
    ItemSubUsers,
    ItemPassword,
    ItemRepair,
    ItemMobile,
    ItemService,
    ItemPictureCount
};

QVector<QPixmap> GroupPictures();
QVector<QPixmap> ItemPictures();

// Left half of the login dialog.
QPixmap LoginArtwork(const QSize& size);

enum class Contact { WeChat, QQ };
// A 210 x 210 card with a QR code and a caption.
QPixmap ContactPicture(Contact kind);

// QR code of `text` (UTF-8) as a black-on-white image, one pixel per module with a quiet zone; null when
// the text cannot be encoded.
QImage QrImage(const QString& text);

void PaintWelcomeBanner(QPainter& p, const QRect& r);

} // namespace qv::art
