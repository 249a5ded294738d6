// The "Layers number" dialog: asks how many depth layers "Split to layers..." makes.
#pragma once
#include "platform/Dialog.h"

class CLayersNumber : public CDialog
{
public:
    explicit CLayersNumber(CWnd* parent = nullptr);
    ~CLayersNumber() override;

    // IDOK, IDCANCEL, or -1 when the template is missing in the interface language.
    int DoModal() override;

    // Exchanged with edit 1067 as a whole number; any value is taken, the caller limits it.
    int m_nLayers = 0;

protected:
    // OK and Cancel keep the default handling: the map adds nothing.
    const CMessageMap* GetMessageMap() const override;
    void DoDataExchange(CDataExchange* pDX) override;
};
