#pragma once

class CFeatureRegistry;
class CJavaCardLibrary;
class CMainWindow;

// Token > Query Unknown Token (512): identifies the Java Card in the selected slot's reader
// through the Java Card library and offers to register it as a new card type.
void QueryUnknownToken(CMainWindow& window, const CJavaCardLibrary& library);

void RegisterUnknownJavaCardCommand(CFeatureRegistry& registry);
