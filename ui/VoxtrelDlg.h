// The main dialog: owner of every setting and of the working state of a generation. Its member
// operations are defined in ui/, one file per topic (ViewBuilding, Composing, LayeredViews,
// SplitToLayers, DepthMapTools, Preview, Generation, OutputStep, BatchRun, RunResults, Loaders,
// VoxtrelDlg); those that do image work are thin adapters over the engine's functions (engine/,
// filters/, psd/, preview/), which know no dialog: they read the fields and the process-wide
// state into the engine's parameters and write back what the member leaves behind. Only ui/ and
// app/ include this header.
#pragma once
#include <FreeImage.h>

#include <string>
#include <vector>

#include "common/Bitmap.h"
#include "common/ProcessState.h"
#include "common/Texts.h"
#include "common/Vocabulary.h"
#include "engine/ResultFiles.h"
#include "engine/WarpKernels.h"
#include "platform/Dialog.h"
#include "platform/Wnd.h"
#include "ui/MiEdit.h"

struct BandRowExtent;
class CPreviewPane;
class CSequenceInputs;
struct WrittenFile;

class CVoxtrelDlg : public CDialog
{
public:
    explicit CVoxtrelDlg(CWnd* parent = nullptr);
    ~CVoxtrelDlg() override;

    // --- The dialog itself (template 102). Enter presses the focused button and Esc does
    // nothing; neither closes it. It ends only through its window's close command, which writes
    // the settings file first.
    int DoModal() override;
    // Defaults of every setting, the system menu's items, the icon, g_pMainDlg, the two thumbnail
    // panes, then the settings file's values over the defaults.
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    // Control handlers. Setting an edit's text, by the user or the program, runs its handler.
    void OnEnChangeStereoWindow(); // 1024: field and slider 1029, at most 100
    void OnEnChangeParallax();     // 1006: field and slider 1066, at most 100
    void OnEnChangeViewCount();    // 1004: m_nViews, unbounded
    void OnEnChangeNothing() {}    // 1005 and button 1027
    // A command reads the settings when it starts. While a run or a split is busy, the three
    // number edits (typed, pasted or moved by their sliders), "Fill the gaps" and "&Preview
    // images" change only their controls (the text, its cut at 100, the slider, the enabled
    // method radios), and the method radios and thumbnail checks are not read: the run goes on
    // with the settings it started with. EndBusy, where every run ends, clears m_bBusy and then
    // passes what was changed meanwhile on to the fields: the radios and thumbnail checks
    // through the data exchange, the rest through their handlers.
    bool DeferWhileBusy();
    void EndBusy();
    // Either slider: both fields and both edits from both sliders' positions.
    void OnHScroll(unsigned nSBCode, unsigned nPos, CWnd* pScrollBar) override;
    void OnBnClickedAutoParallax();  // 1008: edit 1006 enabled while it is clear
    void OnCbnSelendokSaveAs();      // 1010
    void OnBnClickedPreviewImages(); // 1019
    void OnBnClickedDeleteTemp();    // 1033
    // 1046: the four method radios follow the check; the chosen method stays.
    void OnBnClickedFillGaps();
    // 1051: batch mode on at once, then the image folder; 1052: the depth-map folder.
    void OnBnClickedBatchImage();
    void OnBnClickedBatchDepth();
    // 1018 and the standard help command: the help page of the interface language beside the
    // program, opened by the desktop; message 108 when that fails.
    void OnBnClickedHelp();
    // That page: help/help.htm (Russian) or help/help_eng.htm in the program's folder. The About
    // box's home-page link opens it too.
    static std::string HelpPagePath();
    void OnBnClickedTest();        // hidden 1057
    void OnBnClickedAnaglyph();    // 1009
    void OnBnClickedChromaDepth(); // 1047
    void OnBnClickedSmooth();      // 1031
    void OnBnClickedAbout();       // 1028
    // While a run or a split is going (m_bBusy) its work dispatches this window's messages, and a
    // dialog opened from there would hold the run until it is closed. So every command that opens
    // a dialog or changes the inputs (both "Open...", both "Batch...", "&Anaglyph image...",
    // "ChromaDepth...", "Smooth...", "Split to layers...", "About", both project buttons, and
    // the system menu's About and language items) and the window's close command only give the
    // busy beep meanwhile, as the output buttons do. The message map binds those commands through UnlessBusy. "Help"
    // opens the desktop's browser, no dialog of ours, and stays available.
    bool BeepIfBusy();
    template <void (CVoxtrelDlg::*Command)()> void UnlessBusy();

    // --- Settings file and project files: INI text, section "Project file". The settings file
    // lives in the per-user folder of the profile (SettingsFilePath).
    static std::string SettingsFilePath();
    void SaveSettings();
    void LoadSettings();
    void SaveProject(const std::string& path);
    void LoadProject(const std::string& path);
    void OnBnClickedSaveProject(); // 1061
    void OnBnClickedLoadProject(); // 1059
    // The settings keys of a settings or project file's text over the controls and fields. A
    // key that is missing, or whose value is not a number, leaves its control as it is.
    void ApplySettingsKeys(const std::string& text);

    // --- Shutdown: the settings file, then the window.
    void OnClose() override;

    // --- Generation parameters and depth range
    bool PrepareViewParameters();
    void GetDepthRange(FIBITMAP* depthMap);

    // --- Warp kernels over the working fields (m_pSourceBitmap, m_pDepthBitmap,
    // m_pViewBitmap, m_pViewZMask, m_nWorkWidth x m_nWorkHeight, m_dShift, m_dWindowShift).
    // The view mask is 24-bit: channel 0 is 255 where a pixel was written, channel 2 the
    // depth of the pixel that won. The row kernels write only their own row.
    //
    // Cubic-convolution sample of bitmap at (x, y); all four outputs hold defaultValue and
    // the result is false when the 4 x 4 neighbourhood leaves the working area.
    bool SampleBicubic(FIBITMAP* bitmap, double x, double y, int& c0, int& c1, int& c2, int& c3, int defaultValue,
                       int channels);
    // Depth-tested write into the view and its mask; ties keep the earlier write.
    void PlotViewPixel(int c0, int c1, int c2, int c3, int x, int y, int depth);
    void ClearMaskRow(int y);
    // Neighbours whose depths differ by at most depthLimit are stretched as one surface.
    void WarpRow(int y, int depthLimit = kInterpolationDepthLimit);
    void FillGapsQuickRow(int y, int channels);
    // FillGapsQuickRow over every working row, in parallel; returns when all are done.
    void FillGapsRows(int channels);

    // --- One-view builder: warps the source by the depth map and hands the view to the
    // output of mode (a view file, an anaglyph, a side-by-side pair).
    // The source image as the view builders need it: CMYK TIFF and PSD files with their inks,
    // PNG files without gamma correction (by content, whatever the name), 8, 24 or 32 bits. Sets m_nImageBpp,
    // g_nImageColourType and g_nImageChannels; shows the message and returns null when the image cannot be used.
    BitmapPtr LoadBuilderSource(const std::string& imagePath);
    // False, with the user told, when an input cannot be loaded, an image cannot be allocated
    // or the composer cannot compose the result: the run must stop there.
    bool MakeViewpoint(const std::string& outputPath, const std::string& imagePath, const std::string& depthPath,
                       int mode, int viewIndex);

    // --- ChromaDepth composer: hue from depth, brightness from the source.
    // False, with the user told, when an input cannot be loaded or the image cannot be allocated.
    bool MakeChromaDepth(const std::string& outputPath, int frontColour);
    void HsvToRgb(double hue, double saturation, double value); // sets m_dRed, m_dGreen, m_dBlue
    void MaxOfThree(double a, double b, double c);              // sets m_dValue

    // --- Depth bands of the layered paths (ui/LayeredViews.cpp, over engine/DepthBands.h and
    // engine/BandWarp.h). A band is the depth interval [low, high); the masks are 8-bit images of
    // width x height holding MASK_BEHIND, MASK_IN_FRONT, MASK_KNOWN (the band) and, after the
    // marking, MASK_GAP. The second mask only receives the same writes.
    //
    // Classifies every pixel against the band (in parallel over columns) and copies the band
    // pixels' depth into bandDepth, whose other pixels stay as they were.
    void SplitByDepthRange(FIBITMAP* mask, FIBITMAP* secondMask, FIBITMAP* bandDepth, FIBITMAP* depthMap, int width,
                           int height, int low, int high, int depthChannels);
    // Turns the in-front pixels beside the band that a view shift of shift pixels would move
    // over it into gaps, in both masks (in parallel over rows). The box xMin..xMax, yMin..yMax is
    // only widened, to cover every pixel marked; started inverted, it stays so when nothing is.
    void MarkLayerBoundaries(FIBITMAP* mask, FIBITMAP* secondMask, FIBITMAP* depthMap, int width, int height,
                             int depthChannels, int& xMin, int& xMax, int& yMin, int& yMax, int shift);
    // Moves the pixels of bandMask == MASK_KNOWN from bandImage into view viewIndex by their
    // depth (bandDepth), cubic-sampled, over whatever the view holds (no depth test); written
    // pixels get MASK_KNOWN in viewMask. Sets m_dShift (and m_dHalfStep for OUTPUT_VIEWS) and
    // m_dWindowShift. False, with nothing written, when the view's shift is zero. rowExtents,
    // when given, holds FindBandRowExtents of bandMask (engine/DepthBands.h).
    bool BuildViewByWarp(FIBITMAP* view, FIBITMAP* viewMask, FIBITMAP* bandImage, FIBITMAP* bandMask,
                         FIBITMAP* bandDepth, int mode, int viewIndex, int width,
                         const std::vector<BandRowExtent>* rowExtents = nullptr);

    // --- Layered multi-view generator (used with "Fill the gaps" on and a filler other than
    // copy pixels; ui/LayeredViews.cpp over engine/LayeredViewpoints.h). In mode OUTPUT_VIEWS
    // output is a path prefix for the numbered view files and the viewer is started on them
    // (previews on, no batch); in modes 1 to 3 it is the result file of the composer that
    // receives view 0. Leaves the loaded depth map current; a depth map that cannot be loaded
    // leaves the current one as it was.
    // False, with the user told, when the run stopped before its output (the checks refused, an
    // input cannot be loaded, an image cannot be allocated, the composer cannot compose it).
    bool MakeLayeredViewpoints(const std::string& output, const std::string& imagePath, const std::string& depthPath,
                               int mode);
    // Its pixel work, without files: the views of source (m_nViews of them, of the working size
    // m_nWorkWidth x m_nWorkHeight, all with the source's resolution; the zero-shift view a copy of
    // source's working area) from g_pDepthMap, whose
    // range GetDepthRange has recorded; m_nImageBpp and g_nImageChannels describe source. False,
    // with the user told and views empty, when the depth map is unusable or an image cannot be
    // allocated.
    bool BuildLayeredViews(FIBITMAP* source, int mode, std::vector<BitmapPtr>& views);

    // --- Generation driver: the command behind every output. Refused with a beep while a run
    // is busy; otherwise checks the inputs, asks for the output file and makes the output of
    // mode (OutputMode) for the current image, or for every image of the batch folder while
    // batch mode is on. A run ends at the first input that cannot be loaded (the builder has
    // told the user); every other run that got past the file choice ends with "Done".
    void Generate(int mode);
    void OnBnClickedViewMaster();      // button 1036
    void OnBnClickedCrossEyed();       // button 1044
    void OnBnClickedLenticularViews(); // button 1007
    // The files of g_strBatchImageFolder with an image extension; 0 when it cannot be listed.
    int CountBatchImages();
    // The batch branch of Generate: the output of mode for every image of the batch folder, in
    // the order of their names (A-Z without regard to case, then bytes), named from chosenPath's
    // folder and base name with numbers and the given extension. A photo without a depth map is
    // named and passed over, its number unused. False when it stopped at an input that exists
    // but cannot be loaded (the user has been told).
    bool RunBatch(int mode, const std::string& chosenPath, const std::string& extension);
    // The output step of one image, shared by Generate and RunBatch: writes names, one file for
    // modes 1 to 4, else the views of a sequence, each announced with viewStatusId and its
    // number; a layered sequence is numbered and written by the layered generator under
    // sequencePrefix. A write that fails stops a sequence (see m_results). False when a builder
    // could not load an input (the user has been told).
    bool WriteOutputs(int mode, bool layered, const std::vector<std::string>& names, const std::string& sequencePrefix,
                      int viewStatusId);

    // --- Preview: shows the file in the modal preview dialog and returns when the user closes
    // it. Works from any caller; needs no window of the main dialog.
    void ShowImagePreview(const std::string& path);

    // --- "Split to layers..." (button 1065): asks for the layer count and the output file, then
    // writes the source cut into depth layers as one layered PSD document. Runs to its end on
    // the calling thread; m_bBusy is set from the file choice to the end. (ui/SplitToLayers.cpp,
    // over psd/SplitToLayers.h.)
    void OnBnClickedSplitToLayers();

    // --- Segmentation smoothing: gradient and Laplacian images of the photograph, their
    // outline composite and the outline-guided depth smoothing. Each loads its inputs, reports
    // an input that cannot be loaded with its message and writes nothing then; the output is
    // written as TIFF whatever its extension and may be one of the inputs. True when the output
    // was written (a failed write is reported by the writer).
    bool MakeGradientFile(const std::string& sourcePath, const std::string& outputPath);
    bool MakeLaplacianFile(const std::string& sourcePath, const std::string& outputPath);
    // White where the gradient's channel mean is below level, the Laplacian's colour elsewhere;
    // the size is the smaller of the two inputs'. Drives the progress bar per row.
    bool MakeOutlineFile(const std::string& laplacianPath, const std::string& gradientPath,
                         const std::string& outputPath, int level);
    // One pass: each interior depth value becomes the mean of its 3 x 3 window's pixels on the
    // centre's side of the outline; the border takes the values of its inner neighbours, the
    // corners stay 0.
    bool SmoothDepthBySegments(const std::string& outlinePath, const std::string& depthPath,
                               const std::string& outputPath);
    // Deletes the temporary files of the smoothing dialog, of those it wrote, each only while its
    // name still holds the file written there; a file that is gone, replaced or cannot be
    // deleted is passed over.
    void DeleteSegmentationTempFiles(const std::vector<WrittenFile>& temporaries);

    // --- Opening the source image and the depth map ("Open..." 1000 and 1002). The image is
    // described (path, size, bit depth, colour type, channels, label 1001, colour-mode status
    // text), shown as a thumbnail and released again; the depth map stays in g_pDepthMap.
    // True when the file became the current one. A file that cannot be loaded or used is
    // reported and changes nothing: the previous image or depth map stays current. An empty
    // path does nothing (false, no message).
    void OnBnClickedOpenImage(); // also ends batch mode, even when the user cancels
    void OnBnClickedOpenDepthMap();
    bool LoadSourceImage(const std::string& path);
    bool LoadDepthMap(const std::string& path);
    // Loads path as the depth map and, once it has loaded, puts it in the place of g_pDepthMap
    // and records it (paths, label 1003, range, size, bit depth, channels). False, with the
    // message shown and the previous map still current, when the file cannot be loaded. Shared
    // with the smoothing dialog's "Open depth map".
    bool ReplaceDepthMap(const std::string& path);
    // Empties pane; when enabled, makes the thumbnail of bitmap into thumbnail and hands it to
    // the pane (which owns it from then on), telling the user when it cannot be shown.
    void ShowFileThumbnail(CPreviewPane& pane, FIBITMAP* bitmap, BOOL enabled, FIBITMAP*& thumbnail);

    // --- Shutdown: the interface language goes back to the user's profile.
    void OnDestroy() override;

protected:
    const CMessageMap* GetMessageMap() const override;
    void DoDataExchange(CDataExchange* pDX) override;

public:
    // --- System menu: "&About Voxtrel..." (0x0010) opens the About box, "S&witch Language..."
    // (0x0020) the language dialog; every other command takes the default processing.
    void OnSysCommand(unsigned nID, long lParam) override;

    // --- Composers: take ownership of both images and write the result. False when the result
    // could not be composed (the images' sizes or bit depth refused, too little memory): the user
    // has been told, the status line keeps that text, nothing is written, and the run must stop
    // there. A failed write is recorded in m_results as for every result.
    bool MakeAnaglyph(const std::string& outputPath, FIBITMAP* left, FIBITMAP* right, int kind);
    bool MakeViewMaster(const std::string& outputPath, FIBITMAP* left, FIBITMAP* right);

    // --- Result files of a run. The builders write every result through SaveResult
    // (complete or not at all, a failure reported), which records the file in m_results as
    // written or failed; the driver reads them to decide whether the run is done, what to
    // preview and what to show in the viewer. While a view sequence runs, a CResultWriting on
    // m_results encodes the files in the background (engine/ResultFiles.h).
    bool SaveResult(FIBITMAP* bitmap, const std::string& path, int bpp, int colourType);
    CResultFiles m_results;
    // The photograph and depth map of the view sequence being made, decoded once for all its
    // views, while the driver has one open on this pointer (engine/SequenceInputs.h);
    // MakeViewpoint reads them from there.
    CSequenceInputs* m_pSequenceInputs = nullptr;
    // The files the running command reads besides g_strImagePath and g_strDepthPath (the images
    // and depth maps of a batch folder); empty outside a run.
    std::vector<std::string> m_aRunInputs;
    // The name a result is written under instead of name: the "2" rule of AvoidInputs against
    // every file the run reads.
    std::string ResultFileName(const std::string& name) const;

    // Sizes as opened, compared before every generation.
    int m_nImageWidth = 0;
    int m_nImageHeight = 0;
    int m_nDepthWidth = 0;
    int m_nDepthHeight = 0;
    // Per-view shifts in pixels; written from entry 0 by every PrepareViewParameters and
    // never shortened.
    std::vector<double> m_aViewShifts;

    CButton m_chkFillGaps;            // 1046
    CStatic m_stDepthFile;            // 1003, the depth map's file name or batch folder
    CButton m_chkDeleteTemp;          // 1033
    CSliderCtrl m_sliderStereoWindow; // 1029
    CStatic m_stStatus;               // 1022, the status line
    CButton m_chkPreviewImages;       // 1019
    CMiEdit m_editSmoothing;          // 1017 (hidden)
    CProgressCtrl m_progress;         // 1011
    CComboBox m_comboSaveAs;          // 1010 (hidden)
    CButton m_chkAutoParallax;        // 1008 (hidden)
    CMiEdit m_editParallax;           // 1006: its text is read by every generation
    CMiEdit m_editViews;              // 1004
    CMiEdit m_editViewingAngle;       // 1005 (hidden)
    HICON m_hIcon = nullptr;          // icon 128
    CSliderCtrl m_sliderParallax;     // 1066
    CStatic m_stImageFile;            // 1001, the image's file name or batch folder

    BOOL m_bImageThumbnail = TRUE;
    BOOL m_bDepthThumbnail = TRUE;
    int m_nGapFillMethod = GAPFILL_COPY_PIXELS; // radio group from 1083; -1 when none is selected
    CButton m_radioCopyPixels;                  // 1083

    // Settings that the dialog's initialisation sets.
    int m_nViews = 2;
    int m_nParallaxPercent = 4;
    double m_dParallaxPercent = 4.0;
    int m_nStereoWindowPercent = 100;
    BOOL m_bFillGaps = TRUE;
    BOOL m_bDeleteTempFiles = TRUE;
    BOOL m_bPreviewImages = TRUE;
    int m_nSaveFormat = SAVE_TIFF;
    BOOL m_bBatchImages = FALSE;
    BOOL m_bBusy = FALSE;
    BOOL m_bEditsWhileBusy = FALSE; // a number edit or a check changed while m_bBusy was set

    // Working state of the builder that runs.
    FIBITMAP* m_pSourceBitmap = nullptr;
    FIBITMAP* m_pDepthBitmap = nullptr;
    FIBITMAP* m_pViewBitmap = nullptr;
    FIBITMAP* m_pViewZMask = nullptr;
    FIBITMAP* m_pImageThumbnail = nullptr;
    FIBITMAP* m_pDepthThumbnail = nullptr;
    int m_nWorkWidth = 0;
    int m_nWorkHeight = 0;
    int m_nImageBpp = 0;
    int m_nDepthBpp = 0;
    double m_dShift = 0.0;
    double m_dWindowShift = 0.0;
    double m_dHalfStep = 0.0;
    int m_nDepthMin = 0;
    int m_nDepthMax = 255;
    // Results of HsvToRgb and MaxOfThree.
    double m_dRed = 0.0;
    double m_dGreen = 0.0;
    double m_dBlue = 0.0;
    double m_dValue = 0.0;
    // Resolution written into result headers, in pixels per metre (300 dots per inch).
    double m_dResolution = 11811.0;
};

// The main dialog while it exists; the rest of the process-wide state is in
// common/ProcessState.h.
extern CVoxtrelDlg* g_pMainDlg;
