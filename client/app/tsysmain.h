#pragma once
// The signed-in state: the settings read at start and, after login, the login result.
#include <QString>
#include <string>
#include <vector>

class Tsysmain
{
public:
    QString PerPage = "20";      // rows per list page, as text ([myset] perpage)
    int QtyDec = 2;              // decimals of quantities, 2..4
    int PriceDec = 2;            // decimals of prices, 2..4
    QString ClientChannel;       // "newpc"
    QString ApiUrl;              // base address of every request ([api] apiurl); nothing is appended
    QString UpUrl;               // address of the update package
    QString Token;               // login token, sent as "token="
    QString Email;               // recovery e-mail
    QString Nickname;
    QString Username;
    std::vector<std::string> Roles;       // "0" member, "99" ledger administrator
    std::vector<std::string> Permissions; // "group:action" codes or "*"
    QString SverMsg;             // update message; "0" or empty means no prompt
    int UpVer = 0;               // version of the offered update
    QString LoginDate;           // local date of the login, "yyyy-MM-dd"
    int DateSet = 0;             // default query period of the bill lists

    bool IsAdmin() const;
};
