// The encrypt window: the main window when the program's folder holds no
// encrypted store. It keeps no logic of its own: the checks, keyboard rules
// and target choices live in ui/encrypt/logic, this class reads and writes
// the controls and starts the pass with its progress window.
#pragma once

#include <string>

#include "platform/secret.h"
#include "ui/controls/hyperlink.h"
#include "ui/controls/tip_combo.h"
#include "ui/dialog.h"
#include "ui/encrypt/logic/jiami_logic.h"

namespace ui {

class CDlgJiaMi : public Dialog {
  public:
    // `launchPassword`: the password the launch arguments named, with which
    // the window encrypts at once, unseen; the owner's, living as long as
    // the window.
    explicit CDlgJiaMi(const plat::Secret& launchPassword, HWND owner = nullptr);
    // DoModal's result when the pass did not end clean (the exit code is 1).
    static constexpr INT_PTR kIncomplete = 101;

  protected:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool PreTranslateMessage(MSG* msg) override;
    INT_PTR OnMessage(UINT msg, WPARAM wp, LPARAM lp, bool* handled) override;

  private:
    void OnEncrypt();
    void OnChooseFolder();
    void OnMoreMenu();
    void OnDecryptOther();
    void OnDropFiles(HDROP drop);
    void OnOptions();
    void OnAbout();
    void SetTarget(const std::wstring& target);
    // Starts the pass of `strength` and runs its progress window; false when
    // the pass could not start (the reason has been shown).
    // Runs the encryption behind the progress window; what it did (not
    // started when it was refused before anything changed).
    engine::PassSummary RunPass(store::Strength strength, const plat::Secret& password);
    void NextStrength();
    void ShowMessages(const std::vector<std::wstring>& messages);

    std::wstring m_strTarget;
    std::wstring m_strMail;
    engine::PassState passState_;  // of the pass this window runs
    const plat::Secret& launchPassword_;
    plat::Secret m_strSecondPassword;
    bool m_bAutoRun = false;
    int m_bFirstRun = 1;
    controls::CHyperLink moreLink_;
    controls::CHyperLink chooseLink_;
    controls::CXTipComboBox strength_;
};

}  // namespace ui
