// A printer for machines without one (a fresh Wine has none): Wine's PostScript driver with an A4
// 600 dpi PPD, printing to a file, made the default printer.
#pragma once
#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <string>
#include <vector>

namespace fileprinter {

// Writes a printer description into the spooler's driver directory, registers a PostScript driver
// that uses it, then creates a printer on the caller's port and makes it the default. Each step
// relies on the one before: the driver entry names the file, and the printer entry names the
// driver. A printer that already exists under this name is moved to the new port instead, so the
// setup can be repeated. A failing step ends the work at once, and what earlier steps installed
// stays in place.
inline const char kPrinter[] = "ZARPO File Printer";

namespace detail {

// Sizes are in points of 1/72 inch. The imageable area leaves 18 points (a quarter inch) on each
// side: 595 - 577 = 18 across and 842 - 824 = 18 down.
inline const char kPpd[] = "*PPD-Adobe: \"4.3\"\n"
                           "*FormatVersion: \"4.3\"\n"
                           "*FileVersion: \"1.0\"\n"
                           "*LanguageVersion: English\n"
                           "*LanguageEncoding: ISOLatin1\n"
                           "*PCFileName: \"ZARPOA4.PPD\"\n"
                           "*Manufacturer: \"ZARPO\"\n"
                           "*Product: \"(ZARPO File Printer)\"\n"
                           "*PSVersion: \"(3010.000) 0\"\n"
                           "*ModelName: \"ZARPO File Printer\"\n"
                           "*NickName: \"ZARPO File Printer\"\n"
                           "*ColorDevice: False\n"
                           "*DefaultColorSpace: Gray\n"
                           "*LanguageLevel: \"3\"\n"
                           "*DefaultResolution: 600dpi\n"
                           "*OpenUI *PageSize: PickOne\n"
                           "*DefaultPageSize: A4\n"
                           "*PageSize A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n"
                           "*CloseUI: *PageSize\n"
                           "*OpenUI *PageRegion: PickOne\n"
                           "*DefaultPageRegion: A4\n"
                           "*PageRegion A4/A4: \"<</PageSize[595 842]/ImagingBBox null>>setpagedevice\"\n"
                           "*CloseUI: *PageRegion\n"
                           "*DefaultImageableArea: A4\n"
                           "*ImageableArea A4/A4: \"18 18 577 824\"\n"
                           "*DefaultPaperDimension: A4\n"
                           "*PaperDimension A4/A4: \"595 842\"\n"
                           "*DefaultFont: Courier\n"
                           "*Font Courier: Standard \"(002.004)\" Standard ROM\n"
                           "*Font Courier-Bold: Standard \"(002.004)\" Standard ROM\n"
                           "*Font Courier-Oblique: Standard \"(002.004)\" Standard ROM\n"
                           "*Font Courier-BoldOblique: Standard \"(002.004)\" Standard ROM\n"
                           "*Font Helvetica: Standard \"(001.006)\" Standard ROM\n"
                           "*Font Helvetica-Bold: Standard \"(001.007)\" Standard ROM\n";

} // namespace detail

// Returns an empty string on success, otherwise the name of the step that failed, with the Windows
// error code added for some of them.
inline std::string InstallFilePrinter(const std::string& port) {
    char dir[MAX_PATH] = "";
    DWORD need = 0;
    if (!GetPrinterDriverDirectoryA(nullptr, nullptr, 1, (BYTE*)dir, sizeof dir, &need))
        return "driver folder";
    std::string ppd = std::string(dir) + "\\zarpo_a4.ppd";
    FILE* f = fopen(ppd.c_str(), "wb");
    if (f == nullptr) return "PPD file";
    fputs(detail::kPpd, f);
    // Closing flushes the buffered text, so the file is complete before the driver registration
    // below refers to it.
    fclose(f);
    DRIVER_INFO_3A d = {};
    d.cVersion = 3;
    d.pName = (char*)"ZARPO PostScript";
    d.pDriverPath = (char*)"wineps.drv";
    // The structure only borrows this pointer, so ppd must stay alive and unchanged until
    // AddPrinterDriverExA returns.
    d.pDataFile = (char*)ppd.c_str();
    d.pConfigFile = (char*)"wineps.drv";
    // A driver left by an earlier run counts as success.
    if (!AddPrinterDriverExA(nullptr, 3, (BYTE*)&d, APD_COPY_NEW_FILES) &&
        GetLastError() != ERROR_PRINTER_DRIVER_ALREADY_INSTALLED)
        return "AddPrinterDriverEx " + std::to_string(GetLastError());
    PRINTER_INFO_2A p = {};
    p.pPrinterName = (char*)kPrinter;
    p.pPortName = (char*)port.c_str();
    p.pDriverName = (char*)"ZARPO PostScript";
    p.pPrintProcessor = (char*)"WinPrint";
    p.pDatatype = (char*)"RAW";
    p.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    HANDLE h = AddPrinterA(nullptr, 2, (BYTE*)&p);
    if (h == nullptr) {
        if (GetLastError() != ERROR_PRINTER_ALREADY_EXISTS)
            return "AddPrinter " + std::to_string(GetLastError());
        // Already there (an earlier case of this prefix): point it at this port.
        PRINTER_DEFAULTSA pd = {nullptr, nullptr, PRINTER_ALL_ACCESS};
        // Changing a printer's settings needs administer access, which a default open does not ask
        // for. The handle lands in h, so both paths share the ClosePrinter below.
        if (!OpenPrinterA((char*)kPrinter, &h, &pd)) return "OpenPrinter";
        DWORD size = 0;
        // Called without a buffer just to learn the size, which covers the structure and the
        // strings its pointers refer to.
        GetPrinterA(h, 2, nullptr, 0, &size);
        std::vector<BYTE> buf(size);
        if (!GetPrinterA(h, 2, buf.data(), size, &size)) return "GetPrinter";
        PRINTER_INFO_2A* info = (PRINTER_INFO_2A*)buf.data();
        // Only the port changes; the other settings go back as they were read.
        info->pPortName = (char*)port.c_str();
        // A null descriptor tells SetPrinter to leave the printer's security as it is.
        info->pSecurityDescriptor = nullptr;
        if (!SetPrinterA(h, 2, buf.data(), 0)) return "SetPrinter " + std::to_string(GetLastError());
    }
    ClosePrinter(h);
    if (!SetDefaultPrinterA(kPrinter)) return "SetDefaultPrinter";
    return "";
}

} // namespace fileprinter
