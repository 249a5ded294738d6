// The application object: start-up and shutdown of the program.
#pragma once
#include "platform/App.h"

class CVoxtrelApp : public CWinApp
{
public:
    bool InitInstance() override;
    // The standard help command: the same help page as the main dialog's "Help" button.
    void OnHelp() override;
};
