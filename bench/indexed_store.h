/* A fast in-memory record store for the benchmarks: the host's record-store
 * calls (host/record_store.h) answered from keyed indexes over a plant, for
 * exactly the query shapes the engine sends; any other query finds nothing.
 * The database handle passed to the module is the IndexedStore. */
#ifndef BENCH_INDEXED_STORE_H
#define BENCH_INDEXED_STORE_H

#include "plant.h"

namespace bench {

struct IndexedStore;

/* Indexes `plant`, which must outlive the store. Owned by the caller. */
IndexedStore* OpenIndexedStore(const Plant& plant);
void CloseIndexedStore(IndexedStore* store);

/* What the bench services' clock reads (CurrentTime). */
void SetBenchClock(int32_t now);

}  // namespace bench

#endif
