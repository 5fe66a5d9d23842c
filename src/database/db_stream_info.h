// Streaming information of images, materials and models as the asset pools
// see it: registered after an asset is linked, copied or swapped when a
// header takes over another's contents, dropped when a header is released or
// freed. Also the streaming and transient steps a lookup or an allocation
// failure reaches. (Image and sound streaming provide these; until they
// arrive, db_standin.cpp answers them.)
#pragma once

#include <cstdint>

struct GfxImage;
struct Material;
struct XModel;

// Copy hooks: mode 2 swaps the streaming information of the two headers,
// the other modes copy it from source to destination. Non-zero: the plain
// byte copy of the header must follow.
int32_t DB_ImageStreamCopy(GfxImage* source, GfxImage* destination, int32_t mode);
int32_t DB_MaterialStreamCopy(Material* source, Material* destination, int32_t mode);
int32_t DB_ModelStreamCopy(XModel* source, XModel* destination, int32_t mode);

// After a header was linked.
void DB_ImageStreamPostLoad(GfxImage* image);
void DB_MaterialStreamPostLoad(Material* material, bool isNew);
void DB_ModelStreamPostLoad(XModel* model, bool isNew);

// When a header is freed.
void DB_ImageStreamRemove(GfxImage* image);
void DB_MaterialStreamRemove(Material* material);
void DB_ModelStreamRemove(XModel* model);

// When a header's contents are dropped or overwritten.
void DB_ReleaseStreamedImage(GfxImage* image);
void DB_ModelStreamUnload(XModel* model);

// Leaves the streaming critical section when the caller holds it (a fatal
// path must not keep it).
void DB_StreamLeaveCriticalSectionIfOwner();
// The server thread tells the transient manager that a lookup waits for the
// database.
void DB_SetTransientDatabaseWait();
