#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/CodeEncoder.h"
#include "engine/Component.h"
#include "engine/Pager.h"
#include "engine/Widgets.h"
#include "helpers/Culture.h"
#include "helpers/DateTime.h"

class Keepcard;

namespace TavoLark {

// A keepcard's expiry as stored: exactly "dd/MM/yyyy" in it-IT, at 00:00; nullopt for any other form.
std::optional<Corvane::Helpers::DateTime> ParseExpiration(std::string_view stored);

// Whether a keepcard expiring then is listed at `now`: not expired for more than 30 days.
bool IsListed(const Corvane::Helpers::DateTime& expiration, const Corvane::Helpers::DateTime& now);

// The keepcard screen (layout type "KeepcardController"). Settings: "HSS" (an object carrying the
// SnappingPager; required), "HorizontalPagePrefab" (the name of a prefab under screens/prefabs/,
// whose object carries a KeepcardPanelController; required). When the screen starts, one page per
// listed keepcard is copied from the prefab into the pager, named "KeepcardPage1", "KeepcardPage2",
// … in the order the database returns them.
// Optional settings: "PageDots" (a label showing which page is shown among how many),
// "HiddenPasses" (a label naming the passes left out because they expired more than 30 days ago,
// with their expiry dates). The pager opens on the pass whose customer and code the last scanned
// keepcard QR code gave (Globals::QrParams), else on the first.
class KeepcardController : public Engine::Component {
public:
    static constexpr const char* PAGE_NAME = "KeepcardPage";

    // Opens "Home".
    void Back();
    // Opens "LoadKeepcard" to fetch again just the files the keepcards' last syncs failed on (none:
    // nothing happens).
    void RetryFailed();
    // Opens the gallery through its loading screen ("LoadGallery") on the shown pass's photos.
    void SeePhotos();

protected:
    void Configure(Engine::ComponentSettings& settings) override;
    void DeclareOperations(Engine::OperationTable& table) override;
    void Start() override;
    void Update() override;

private:
    void ShowPageDots() const;
    Engine::Ref<Engine::SnappingPager> HSS;
    std::string HorizontalPagePrefab;
    Engine::Ref<Engine::Label> PageDots;
    Engine::Ref<Engine::Label> HiddenPasses;
    int _shownPage = -1;
};

// One keepcard page (layout type "KeepcardPanelController"). Settings: "NomeParco", "Credits",
// "Scadenza" (labels), "qrCodeImage" (a raw image), all required; "e_qrController" (an object
// carrying the CodeEncoder; optional), "ExpiredBadge" (a label shown for a pass past its expiry, when the
// page, a panel, is greyed), optional. When the page starts it shows keepCard's
// customer, "Credits: N" and "Valid until DATE" (or "Expired on DATE"), and draws its code.
// Optional labels "Countdown" (PassLifetime.h's CountdownText, recomputed when the date changes),
// "SyncText" (the keepcard's last sync, services/PhotoLedger.h) and "StorageText" (the storage its
// photos use); the optional object "RetryButton" is shown only while files of its last sync failed.
class KeepcardPanelController : public Engine::Component {
public:
    std::shared_ptr<Keepcard> keepCard;
    // The last drawn code.
    std::shared_ptr<const Engine::Texture> codeTex;

    // The culture of the device's language: the first culture whose English name is that language's,
    // made specific ("Italian" gives it-IT); the current culture when none has that name.
    static Corvane::Helpers::Culture GetCurrentCultureInfo();
    void Encode(const std::string& barcode);
    void qrEncodeFinished(const std::shared_ptr<const Engine::Texture>& tex);
    // What `show` prints: the countdown, the sync status and the storage used.
    std::string State() const override;

protected:
    void Configure(Engine::ComponentSettings& settings) override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    void ShowLifetime();

    Engine::Ref<Engine::Label> ExpiredBadge;
    Engine::Ref<Engine::Label> NomeParco;
    Engine::Ref<Engine::Label> Credits;
    Engine::Ref<Engine::Label> Scadenza;
    Engine::Ref<Engine::CodeEncoder> e_qrController;
    Engine::Ref<Engine::RawImage> qrCodeImage;
    Engine::Ref<Engine::Label> Countdown;
    Engine::Ref<Engine::Label> SyncText;
    Engine::Ref<Engine::Label> StorageText;
    Engine::Ref<Engine::ScreenObject> RetryButton;
    Corvane::Helpers::DateTime _shownDay;
    std::string _countdown;
    std::string _sync;
    std::string _storage;
    Engine::Subscription _encodeFinished;
};

} // namespace TavoLark
