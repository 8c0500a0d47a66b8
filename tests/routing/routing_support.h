// A session record with hand-made items and values for the routing tests.
#pragma once
#include <windows.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/ads.h"
#include "routing/conditions_eval.h"
#include "questionnaire/entry_store.h"
#include "records/items.h"
#include "records/session.h"

// Collects items in items_ through Add and Set, then Build or BuildLayout copies them into the
// arrays that the DDS owns. The value helpers work on those arrays, so they may be used after
// building and not before.
class RecordFixture {
  public:
    RecordFixture() {
        dds_ = (DDS*)calloc(1, sizeof(DDS));
        // lpads is shared by the whole program, so its switches are blanked here to keep settings
        // of an earlier test out.
        memset(lpads->cSwitch, ' ', sizeof lpads->cSwitch);
        lpads->nSerialLocation = 0;
    }
    ~RecordFixture() {
        RoutingForget(dds_);
        free(dds_->pdsAll);
        // This stays null when Build was used without BuildLayout, which free accepts.
        free(dds_->StatusAsZDF);
        free(dds_->lpValues);
        free(dds_);
    }
    // Adds an item; returns its index.
    int Add(const char* name, int kind, int type, int widthOrCodes) {
        IDS d{};
        lstrcpynA(d.szName, name, 32);
        d.nKind = kind;
        d.nValueType = type;
        d.nEntry = (int)items_.size();
        d.nRow = (int)items_.size() + 1;
        d.nFirstLocation = -1;
        if (kind == KIND_FILTER) {
            d.nValueType = VALUE_SINGLE;
            d.nWidth = d.nExtent = 1;
        } else if (type == VALUE_SINGLE || type == VALUE_MULTIPLE) {
            d.nWidth = 2;
            // For coded types the last argument is the number of codes and the width is fixed at
            // 2; for the remaining types it gives both width and extent.
            d.nExtent = widthOrCodes;
        } else {
            d.nWidth = d.nExtent = widthOrCodes;
        }
        // Offsets are handed out in order of adding, starting at 4, so no item sits at offset 0.
        d.nValueOffset = size_;
        size_ += ItemSlotSize(kind, d.nValueType, d.nWidth, d.nExtent);
        items_.push_back(d);
        return (int)items_.size() - 1;
    }
    // Allocates the value buffer with missing markers; call after the last Add.
    DDS* Build() {
        dds_->nPdsAll = dds_->nPds = (int)items_.size();
        dds_->pdsAll = (IDS*)calloc(items_.size() + 1, sizeof(IDS));
        memcpy(dds_->pdsAll, items_.data(), items_.size() * sizeof(IDS));
        dds_->nValueSize = size_;
        dds_->lpValues = (unsigned char*)calloc(size_ + 8, 1);
        for (int i = 0; i < dds_->nPdsAll; ++i)
            Clear(i);
        RoutingOf(dds_)->nItemsListed = dds_->nPdsAll;
        return dds_;
    }
    // As Build, with the items as the status layout: set markers (kind 5) stay in the layout only.
    DDS* BuildLayout() {
        dds_->nStatusAsZDF = (int)items_.size();
        dds_->StatusAsZDF = (IDS*)calloc(items_.size() + 1, sizeof(IDS));
        memcpy(dds_->StatusAsZDF, items_.data(), items_.size() * sizeof(IDS));
        // Build works from items_, so the markers are taken out for the call and put back after
        // it. An index from Add therefore fits the layout but not always pdsAll: in Blocks, A1 is
        // 2 in the layout and 1 in pdsAll.
        std::vector<IDS> all = items_;
        items_.clear();
        for (const IDS& d : all)
            if (d.nKind != KIND_SET) items_.push_back(d);
        Build();
        items_ = all;
        // Zero is a valid row, so the zeros from calloc cannot stand for an absent system entry.
        for (int& r : dds_->nSysRow)
            r = -1;
        return dds_;
    }
    // A set marker: begin (end 0) or end, with the 1-based layout number of a seed entry.
    int Set(const char* name, int end, int seedRow = 0) {
        int i = Add(name, KIND_SET, 0, 0);
        // Markers reuse ordinary item fields: nRespLocations tells begin from end and nLinkedRow
        // holds the seed entry's number.
        items_[i].nRespLocations = end;
        items_[i].nLinkedRow = seedRow;
        return i;
    }
    void Clear(int i) {
        IDS& d = dds_->pdsAll[i];
        d.nState = 0;
        unsigned char* s = Slot(i);
        memset(s, 0, ItemSlotSize(d.nKind, d.nValueType, d.nWidth, d.nExtent));
        if (d.nKind == KIND_FILTER) return;
        // Zero is a legitimate number, so numeric, date and time types get the lowest value of
        // their type as the missing marker.
        if (d.nValueType == VALUE_REAL) Put(i, -DBL_MAX, 0);
        if (d.nValueType == VALUE_INTEGER) Put(i, INT64_MIN, 0);
        if (d.nValueType == VALUE_DATE || d.nValueType == VALUE_TIME || d.nValueType == VALUE_VERBATIM)
            Put(i, (int32_t)INT32_MIN, 0);
    }
    unsigned char* Slot(int i) { return dds_->lpValues + dds_->pdsAll[i].nValueOffset; }
    // Copies as many bytes as T has, so the argument type must match the slot: an int64_t for an
    // integer, a double for a real.
    template <typename T> void Put(int i, T v, int state = 3) {
        memcpy(Slot(i), &v, sizeof v);
        dds_->pdsAll[i].nState = (int16_t)state;
    }
    void Filter(int i, int v, int state = 4) {
        Slot(i)[0] = (unsigned char)v;
        dds_->pdsAll[i].nState = (int16_t)state;
    }
    void Codes(int i, std::vector<int> codes, int state = 3) {
        IDS& d = dds_->pdsAll[i];
        memset(Slot(i), 0, (d.nExtent - 1) / 8 + 1);
        // One bit per code, counted from 1: code 10 goes to byte 1, bit 1. With 10 codes the map
        // takes (10 - 1) / 8 + 1 = 2 bytes.
        for (int c : codes)
            Slot(i)[(c - 1) / 8] |= (unsigned char)(1 << ((c - 1) % 8));
        d.nState = (int16_t)state;
    }
    void Text(int i, const char* t, int state = 3) {
        strcpy((char*)Slot(i), t);
        dds_->pdsAll[i].nState = (int16_t)state;
    }
    int32_t Single(int i) {
        int32_t v;
        memcpy(&v, Slot(i), 4);
        return v;
    }
    double Real(int i) {
        double v;
        memcpy(&v, Slot(i), 8);
        return v;
    }
    int64_t Integer(int i) {
        int64_t v;
        memcpy(&v, Slot(i), 8);
        return v;
    }
    DDS* dds() { return dds_; }

  private:
    DDS* dds_;
    std::vector<IDS> items_;
    int32_t size_ = 4;
};
