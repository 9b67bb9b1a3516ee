// SPDX-License-Identifier: LGPL-2.1-or-later
// Error objects: what a failed call has to say, kept for the thread that failed.
#include <ulmaro/ComSupport.h>

#include <atomic>

namespace {

using ulmaro::com::ComPtr;
using ulmaro::com::fromBstr;
using ulmaro::com::toBstr;

// Keeps one error object per thread and lets callers create, fill, store and take it. ErrorObject
// serves both sides on one reference count, with setters through ICreateErrorInfo and getters
// through IErrorInfo. setErrorInfo creates and fills an object and stores it in threadError;
// takeErrorInfo empties that slot and returns the source and description. Reading therefore
// consumes the error, and a second read finds none unless another was set.
class ErrorObject final : public IErrorInfo, public ICreateErrorInfo
{
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // Both bases derive from IUnknown, so the same one has to answer for it each time: COM
        // compares IUnknown pointers to tell whether two interfaces belong to one object.
        if (riid == IID_IUnknown || riid == IID_IErrorInfo)
            *object = static_cast<IErrorInfo*>(this);
        else if (riid == IID_ICreateErrorInfo)
            *object = static_cast<ICreateErrorInfo*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override
    {
        // The count is kept in a local because the member is gone after delete this.
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT GetGUID(GUID* guid) override { return give(guid, m_guid); }
    HRESULT GetSource(BSTR* source) override { return giveText(source, m_source); }
    HRESULT GetDescription(BSTR* description) override
    {
        return giveText(description, m_description);
    }
    HRESULT GetHelpFile(BSTR* helpFile) override { return giveText(helpFile, m_helpFile); }
    HRESULT GetHelpContext(ULONG* helpContext) override { return give(helpContext, m_helpContext); }

    HRESULT SetGUID(REFGUID guid) override { return take(m_guid, guid); }
    HRESULT SetSource(LPOLESTR source) override { return takeText(m_source, source); }
    HRESULT SetDescription(LPOLESTR description) override
    {
        return takeText(m_description, description);
    }
    HRESULT SetHelpFile(LPOLESTR helpFile) override { return takeText(m_helpFile, helpFile); }
    HRESULT SetHelpContext(ULONG helpContext) override { return take(m_helpContext, helpContext); }

private:
    ~ErrorObject() = default;

    template <typename T> static HRESULT give(T* out, const T& value)
    {
        if (!out)
            return E_POINTER;
        *out = value;
        return S_OK;
    }
    template <typename T> static HRESULT take(T& field, const T& value)
    {
        field = value;
        return S_OK;
    }
    static HRESULT giveText(BSTR* out, const QString& text)
    {
        if (!out)
            return E_POINTER;
        *out = toBstr(text);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT takeText(QString& field, LPOLESTR text)
    {
        // Copying the text can throw, and an exception must not cross the COM interface. A null
        // text clears the field.
        try {
            field = text ? QString::fromUtf16(text) : QString();
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

    // Starts at one: CreateErrorInfo hands this reference to its caller without an AddRef.
    std::atomic<ULONG> m_references{1};
    GUID m_guid{};
    QString m_source;
    QString m_description;
    QString m_helpFile;
    ULONG m_helpContext = 0;
};

// Released when the thread ends.
thread_local ComPtr<IErrorInfo> threadError;

} // namespace

ULMARO_COM_EXPORT HRESULT CreateErrorInfo(ICreateErrorInfo** info)
{
    if (!info)
        return E_INVALIDARG;
    *info = new (std::nothrow) ErrorObject;
    if (!*info)
        return E_OUTOFMEMORY;
    return S_OK;
}

ULMARO_COM_EXPORT HRESULT SetErrorInfo(ULONG, IErrorInfo* info)
{
    // Replaces the thread's earlier error; a null info just empties the slot.
    threadError = ComPtr<IErrorInfo>::share(info);
    return S_OK;
}

ULMARO_COM_EXPORT HRESULT GetErrorInfo(ULONG, IErrorInfo** info)
{
    if (!info)
        return E_INVALIDARG;
    *info = threadError.detach();
    return *info ? S_OK : S_FALSE;
}

namespace ulmaro::com {

void setErrorInfo(const QString& source, const QString& description, REFIID iid)
{
    ComPtr<ICreateErrorInfo> created;
    // On failure the thread keeps whatever error it had before.
    if (FAILED(CreateErrorInfo(created.put())))
        return;
    created->SetGUID(iid);
    created->SetSource(const_cast<LPOLESTR>(reinterpret_cast<LPCOLESTR>(source.utf16())));
    created->SetDescription(const_cast<LPOLESTR>(reinterpret_cast<LPCOLESTR>(description.utf16())));
    // The object is stored only after it is filled, through the interface that readers use.
    SetErrorInfo(0, created.query<IErrorInfo>(IID_IErrorInfo).get());
}

std::optional<ErrorDescription> takeErrorInfo()
{
    ComPtr<IErrorInfo> info;
    // S_FALSE is a success code, so the test is against S_OK rather than with FAILED.
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return std::nullopt;
    Bstr source, description;
    info->GetSource(source.put());
    info->GetDescription(description.put());
    return ErrorDescription{source.text(), description.text()};
}

} // namespace ulmaro::com
