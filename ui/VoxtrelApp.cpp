/*
 * Starts the program by running the main dialog modally. Before that it sets the registry key,
 * reads the saved interface language and installs the language and failure-text sources. It
 * returns false once the dialog closes.
 */
#include "ui/VoxtrelApp.h"

#include "common/Texts.h"
#include "platform/Dialog.h"
#include "platform/Language.h"
#include "platform/Platform.h"
#include "ui/VoxtrelDlg.h"

bool CVoxtrelApp::InitInstance()
{
    CVoxtrelDlg dlg;
    m_pMainWnd = &dlg;
    SetRegistryKey("Kestaron");
    g_nLanguage = GetProfileInt("", "Language", 0);
    SetLanguageIdSource(GetLanguageId);
    SetHandlerFailureTextSource(HandlerFailureText);
    dlg.DoModal();
    // Cleared because dlg is a local that ends with this method.
    m_pMainWnd = nullptr;
    return false;
}

void CVoxtrelApp::OnHelp()
{
    if (g_pMainDlg)
        g_pMainDlg->OnBnClickedHelp();
}
