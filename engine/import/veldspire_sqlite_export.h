// Copying a map database into a new SQLite map database, the file type 6
// of CMapDataBase::Write (CMapDataBase::WriteVdsql, in
// veldspire_sqlite_export.cpp).
#pragma once

#include <cstddef>

namespace VeldspireCore {

class CMapDataBase;
class MWritableMapDataBase;

// The number of objects inserted in one transaction.
inline constexpr size_t KVdsqlBatchSize = 16384;

// Copies every object of the source except arrays (which the SQLite form
// cannot hold), layer by layer in the source's layer order, into the
// target: batches of KVdsqlBatchSize objects go in through
// InsertMapObjects without replace as they fill, and the rest after the
// last layer (an empty batch when nothing is left). Errors pass out;
// batches inserted before one stay.
void CopyMapObjectsInBatches(CMapDataBase& source, MWritableMapDataBase& target);

}  // namespace VeldspireCore
