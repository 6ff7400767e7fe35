#include "server/db/keptlogs.h"

namespace qvs {

// Each log keeps about its last 20000 (goods) or 50000 (stock totals: every saved line changes one) entries: it
// is cut back once every 1024 entries.
const char* const kKeptLogsSql = R"SQL(
CREATE TABLE kept_search_identity (token TEXT NOT NULL);
INSERT INTO kept_search_identity VALUES (lower(hex(randomblob(16))));

CREATE TABLE goods_changes (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    ledger_id INTEGER NOT NULL,
    goods_id INTEGER NOT NULL
);
CREATE TRIGGER goods_changes_ins AFTER INSERT ON goods BEGIN
    INSERT INTO goods_changes (ledger_id, goods_id) VALUES (NEW.ledger_id, NEW.id);
END;
CREATE TRIGGER goods_changes_del AFTER DELETE ON goods BEGIN
    INSERT INTO goods_changes (ledger_id, goods_id) VALUES (OLD.ledger_id, OLD.id);
END;
CREATE TRIGGER goods_changes_upd AFTER UPDATE OF id, ledger_id, code, name, spec, barcode ON goods
WHEN OLD.id IS NOT NEW.id OR OLD.ledger_id IS NOT NEW.ledger_id OR OLD.code IS NOT NEW.code
    OR OLD.name IS NOT NEW.name OR OLD.spec IS NOT NEW.spec OR OLD.barcode IS NOT NEW.barcode
BEGIN
    INSERT INTO goods_changes (ledger_id, goods_id) VALUES (OLD.ledger_id, OLD.id);
    INSERT INTO goods_changes (ledger_id, goods_id) VALUES (NEW.ledger_id, NEW.id);
END;
CREATE TRIGGER goods_changes_trim AFTER INSERT ON goods_changes WHEN NEW.seq % 1024 = 0 BEGIN
    DELETE FROM goods_changes WHERE seq <= NEW.seq - 20000;
END;

CREATE TABLE stock_changes (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    ledger_id INTEGER NOT NULL,
    row_id INTEGER NOT NULL
);
CREATE TRIGGER stock_changes_ins AFTER INSERT ON agg_stock BEGIN
    INSERT INTO stock_changes (ledger_id, row_id) VALUES (NEW.ledger_id, NEW.id);
END;
CREATE TRIGGER stock_changes_del AFTER DELETE ON agg_stock BEGIN
    INSERT INTO stock_changes (ledger_id, row_id) VALUES (OLD.ledger_id, OLD.id);
END;
CREATE TRIGGER stock_changes_upd AFTER UPDATE ON agg_stock BEGIN
    INSERT INTO stock_changes (ledger_id, row_id) VALUES (OLD.ledger_id, OLD.id);
    INSERT INTO stock_changes (ledger_id, row_id)
    SELECT NEW.ledger_id, NEW.id WHERE NEW.id IS NOT OLD.id OR NEW.ledger_id IS NOT OLD.ledger_id;
END;
CREATE TRIGGER stock_changes_trim AFTER INSERT ON stock_changes WHEN NEW.seq % 1024 = 0 BEGIN
    DELETE FROM stock_changes WHERE seq <= NEW.seq - 50000;
END;
)SQL";

} // namespace qvs
