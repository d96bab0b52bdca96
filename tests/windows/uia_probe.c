/* uia_probe: what a UI Automation client can read of a running Flashwell, through the core
   API a screen reader's UIA client stands on: the main window's element and every element
   below it, one line each (control type, name, value), indented by depth.
     uia_probe.exe [WINDOW-TITLE]      (default "Firmware Updater")
   Exit 0 when it read the window's element, 1 when UI Automation gave it nothing, 2 when
   there was no such window. */
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <uiautomation.h>
#include <stdio.h>

/* The core API's client half, which MinGW's headers and libraries leave out: declared as
   Windows declares it and taken from uiautomationcore.dll at run time. */
enum ProbeConditionType { ProbeConditionType_True = 0 };
struct ProbeCondition { enum ProbeConditionType type; };
struct ProbeCacheRequest
{
    struct ProbeCondition* viewCondition;
    int scope; /* TreeScope_Element */
    PROPERTYID* properties;
    int propertyCount;
    PATTERNID* patterns;
    int patternCount;
    int elementMode; /* AutomationElementMode_Full */
};

static HRESULT (WINAPI* UiaNodeFromHandle) (HWND window, HUIANODE* node);
static HRESULT (WINAPI* UiaGetPropertyValue) (HUIANODE node, PROPERTYID property, VARIANT* value);
static HRESULT (WINAPI* UiaNavigate) (HUIANODE node, enum NavigateDirection direction, struct ProbeCondition* condition,
                                      struct ProbeCacheRequest* request, SAFEARRAY** data, BSTR* treeStructure);
static HRESULT (WINAPI* UiaHUiaNodeFromVariant) (VARIANT* in, HUIANODE* node);
static BOOL (WINAPI* UiaNodeRelease) (HUIANODE node);

static int loadCoreApi (void)
{
    HMODULE core = LoadLibraryA ("uiautomationcore.dll");

    if (core == NULL)
        return 0;

    UiaNodeFromHandle = (void*) GetProcAddress (core, "UiaNodeFromHandle");
    UiaGetPropertyValue = (void*) GetProcAddress (core, "UiaGetPropertyValue");
    UiaNavigate = (void*) GetProcAddress (core, "UiaNavigate");
    UiaHUiaNodeFromVariant = (void*) GetProcAddress (core, "UiaHUiaNodeFromVariant");
    UiaNodeRelease = (void*) GetProcAddress (core, "UiaNodeRelease");
    return UiaNodeFromHandle && UiaGetPropertyValue && UiaNavigate && UiaHUiaNodeFromVariant && UiaNodeRelease;
}

enum
{
    nameProperty = 30005,
    controlTypeProperty = 30003,
    valueProperty = 30045,
    rangeValueProperty = 30047
};

static void printValue (HUIANODE node, PROPERTYID property, const char* label)
{
    VARIANT v;
    VariantInit (&v);
    HRESULT hr = UiaGetPropertyValue (node, property, &v);

    if (FAILED (hr))
        printf (" %s:error 0x%08lx", label, (unsigned long) hr);
    else if (v.vt == VT_BSTR)
        printf (" %s:\"%ls\"", label, v.bstrVal);
    else if (v.vt == VT_I4)
        printf (" %s:%ld", label, (long) v.lVal);
    else if (v.vt == VT_R8)
        printf (" %s:%g", label, v.dblVal);

    VariantClear (&v);
}

static HUIANODE navigate (HUIANODE node, enum NavigateDirection direction)
{
    struct ProbeCondition everything = { ProbeConditionType_True };
    struct ProbeCacheRequest request = { &everything, 1, NULL, 0, NULL, 0, 1 };
    SAFEARRAY* data = NULL;
    BSTR tree = NULL;
    HUIANODE found = NULL;

    if (SUCCEEDED (UiaNavigate (node, direction, &everything, &request, &data, &tree)) && data != NULL)
    {
        LONG at[2] = { 0, 0 };
        VARIANT v;
        VariantInit (&v);

        if (SUCCEEDED (SafeArrayGetElement (data, at, &v)))
            UiaHUiaNodeFromVariant (&v, &found);

        SafeArrayDestroy (data);
    }

    SysFreeString (tree);
    return found;
}

static int walk (HUIANODE node, int depth)
{
    int count = 1;
    printf ("%*s", depth * 2, "");
    printValue (node, controlTypeProperty, "type");
    printValue (node, nameProperty, "name");
    printValue (node, valueProperty, "value");
    printValue (node, rangeValueProperty, "range");
    printf ("\n");

    for (HUIANODE child = navigate (node, NavigateDirection_FirstChild); child != NULL && depth < 8;)
    {
        count += walk (child, depth + 1);
        HUIANODE next = navigate (child, NavigateDirection_NextSibling);
        UiaNodeRelease (child);
        child = next;
    }

    return count;
}

int main (int argc, char** argv)
{
    const char* title = argc > 1 ? argv[1] : "Firmware Updater";
    HWND window = NULL;

    for (int i = 0; i < 300 && window == NULL; ++i)
    {
        window = FindWindowA (NULL, title);

        if (window == NULL)
            Sleep (100);
    }

    if (window == NULL)
    {
        printf ("no window \"%s\"\n", title);
        return 2;
    }

    if (! loadCoreApi())
    {
        printf ("uiautomationcore.dll lacks the client functions\n");
        return 1;
    }

    CoInitializeEx (NULL, COINIT_MULTITHREADED);
    HUIANODE root = NULL;
    HRESULT hr = UiaNodeFromHandle (window, &root);
    printf ("UiaNodeFromHandle: 0x%08lx\n", (unsigned long) hr);

    if (FAILED (hr) || root == NULL)
        return 1;

    printf ("%d elements\n", walk (root, 0));
    UiaNodeRelease (root);
    return 0;
}
