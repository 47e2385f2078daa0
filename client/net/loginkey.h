// The login key: a secret of 128 random bits, new for every login, that ties the guest's
// later requests to the login that made them. Our engine binds a keyed login to the key as
// well as to the address, so the next guest at the PC cannot go on in the previous guest's
// name. A strict engine never learns of it: it ignores the extra login field and answers
// plain "userloginok", and the client then sends every request exactly as without a key.
//
//   offer    "userlogin|NAME|PASS|rvzkey1=" 32 lower-case hex digits
//   take-up  the reply is exactly "userloginok|rvzkey1"; any other "userloginok..." is a
//            login without it
//   carry    "|rvzkey1=<hex>" as the last field of every request below that names the user;
//            "uphabit" takes it before its first CR LF, as its text runs to the end
//   log-out  "userlogout|NAME|rvzkey1=<hex>", answered "userlogoutok"
//
// The key leaves the process only in those requests: it is never logged, shown or written
// to disk, and it has no text form of its own. Who holds it is said where it is held (the
// guest's GuestFolder, owned by the session). Any thread; a value.
#pragma once

#include <QString>
#include <utility>

namespace ravizo::client {

class LoginKey {
public:
    // No key: requests go out as a strict engine expects them.
    LoginKey() = default;
    // A new key from the system's cryptographic random source.
    static LoginKey fresh();

    bool isEmpty() const { return hex_.isEmpty(); }
    // The field the login offers: "rvzkey1=" and the key; "" for no key.
    QString offerField() const;
    // Whether the engine's login reply took the offered key up.
    static bool takenUpBy(const QString& reply);
    // `request` as it goes out under this key: unchanged for no key and for the requests
    // that never carry one (diskinfo, userreg, userlogin, userpass, userlogout).
    QString carriedIn(const QString& request) const;
    // "userlogout|" user "|rvzkey1=" key; "" for no key.
    QString logoutRequest(const QString& user) const;
    // Overwrites the key and leaves none.
    void forget();

private:
    explicit LoginKey(QString hex) : hex_(std::move(hex)) {}
    QString hex_;
};

// Ends the key's binding at the engine `serverAddress`: sends the log-out from a socket of
// its own and waits for "userlogoutok" from the engine, sending once more after 500 ms and
// giving up after 1 s in all. Blocks the caller (no events are served meanwhile). True when
// the engine answered; nothing is sent for no key.
bool logOut(const QString& serverAddress, const QString& user, const LoginKey& key);

}  // namespace ravizo::client
