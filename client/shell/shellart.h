#pragma once
// The shell's pictures, drawn by the program itself at run time: the login artwork, the contact pictures,
// the left-bar pictures and the welcome banner.
#include <QIcon>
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

// The program's icon: a ledger page on the title band's blue with an orange rising arrow, drawn without
// text so it looks the same everywhere. client/resources/quorvane.png is this picture at 256 px (for the
// desktop entry).
QImage ProgramIconImage(int size);
// The icon in the sizes window managers ask for; set for every window at start-up.
QIcon ProgramIcon();

} // namespace qv::art
