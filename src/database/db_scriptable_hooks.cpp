// Hand-written checks the scriptable records' loaders call.
#include "database/records/db_records.h"

#include "database/db_file.h"

void DB_CheckScriptableInstanceDef(const ScriptableInstance* instance) {
  if (!instance->def) DB_ReaderFatal();
}
