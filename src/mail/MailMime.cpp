/*
 * Converts between the Outgoing and Received structs and raw message bytes using GMime. build sets
 * the headers and uses a quoted-printable text part; when files are attached, that text part is
 * followed by base64 file parts inside multipart/mixed, and the result is written with CRLF line
 * ends. parse reads a message back: it collects the addresses, takes the first text part that is
 * not an attachment, and keeps every named or attachment part. GMime objects are held through Ref,
 * which drops one GObject reference, and g_mime_init runs once before either entry point uses the
 * library.
 */
#include "mail/MailMime.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <gmime/gmime.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace MailMime {

namespace {

// std::call_once runs the library initialisation a single time, even when build and parse start at
// once on different threads.
void initOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

struct Unref {
    void operator()(gpointer p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref>;

// Takes a GLib-allocated string: it is copied into a QString and then freed. A null pointer gives
// an empty string.
QString fromUtf8Owned(char *text)
{
    const QString out = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return out;
}

QByteArray utf8(const QString &s)
{
    return s.toUtf8();
}

// The body is set as UTF-8 and encoded quoted-printable. The caller owns the returned part's
// reference.
GMimeObject *textPart(const QString &body)
{
    GMimeTextPart *part = g_mime_text_part_new_with_subtype("plain");
    g_mime_text_part_set_text(part, utf8(body).constData());
    g_mime_part_set_content_encoding(GMIME_PART(part), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    return GMIME_OBJECT(part);
}

// The whole file is read into memory. Its type is guessed from the extension only; an empty half
// of the type falls back to application/octet-stream. A file that cannot be opened throws before
// any part is created.
GMimeObject *filePart(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Unable to read attachment " + path).toStdString());
    const QByteArray data = file.readAll();
    const QString type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
    const QByteArray major = type.section(u'/', 0, 0).toLatin1();
    const QByteArray minor = type.section(u'/', 1).toLatin1();
    GMimePart *part = g_mime_part_new_with_type(major.isEmpty() ? "application" : major.constData(),
                                                minor.isEmpty() ? "octet-stream" : minor.constData());
    g_mime_part_set_filename(part, utf8(QFileInfo(path).fileName()).constData());
    Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(data.constData(), size_t(data.size())));
    Ref<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, wrapper.get());
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    return GMIME_OBJECT(part);
}

// Appends the list's mailbox addresses to `out`, recursing into groups so that group members land
// in the same list. The return value joins all of `out` with ";", including entries that were
// already in it. A null list returns empty and leaves `out` unchanged.
QString addressesOf(InternetAddressList *list, QStringList *out)
{
    if (!list)
        return {};
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress *a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
            *out << QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
        } else if (INTERNET_ADDRESS_IS_GROUP(a)) {
            addressesOf(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out);
        }
    }
    return out->join(u';');
}

// Writes the part's content through its data wrapper into a memory stream and copies the bytes
// out. A part with no content gives an empty array.
QByteArray partBytes(GMimePart *part)
{
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    if (!content)
        return {};
    Ref<GMimeStream> mem(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, mem.get());
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    return QByteArray(reinterpret_cast<const char *>(bytes->data), int(bytes->len));
}

QString mimeType(GMimeObject *object)
{
    GMimeContentType *type = g_mime_object_get_content_type(object);
    return type ? fromUtf8Owned(g_mime_content_type_get_mime_type(type)) : QString();
}

}  // namespace

QByteArray build(const Outgoing &mail)
{
    initOnce();
    Ref<GMimeMessage> message(g_mime_message_new(TRUE));
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM, nullptr, utf8(mail.from).constData());
    // With no `to`, the To header is an empty group, so the header is present while the envelope
    // recipients stay out of the message.
    if (mail.to.isEmpty()) {
        // The recipients are in the envelope only (a blind copy to each).
        g_mime_object_set_header(GMIME_OBJECT(message.get()), "To", "undisclosed-recipients:;", nullptr);
    } else {
        g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, utf8(mail.to).constData());
    }
    g_mime_message_set_subject(message.get(), utf8(mail.subject).constData(), "utf-8");
    GDateTime *now = g_date_time_new_now_local();
    g_mime_message_set_date(message.get(), now);
    g_date_time_unref(now);
    const QByteArray domain = utf8(mail.messageIdDomain.isEmpty() ? QStringLiteral("localhost") : mail.messageIdDomain);
    char *id = g_mime_utils_generate_message_id(domain.constData());
    g_mime_message_set_message_id(message.get(), id);
    g_free(id);

    // Without attachments the text part is the whole message body. With attachments it is the
    // first child of multipart/mixed, followed by one part per file in list order. A filePart
    // throw ends the build, and the Refs release what had been made.
    if (mail.attachments.isEmpty()) {
        Ref<GMimeObject> body(textPart(mail.body));
        g_mime_message_set_mime_part(message.get(), body.get());
    } else {
        Ref<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
        {
            Ref<GMimeObject> body(textPart(mail.body));
            g_mime_multipart_add(mixed.get(), body.get());
        }
        for (const QString &path : mail.attachments) {
            Ref<GMimeObject> part(filePart(path));
            g_mime_multipart_add(mixed.get(), part.get());
        }
        g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));
    }

    GMimeFormatOptions *options = g_mime_format_options_new();
    // The DOS newline format gives the CRLF line ends that SMTP transfer uses.
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    Ref<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(GMIME_OBJECT(message.get()), options, out.get());
    g_mime_format_options_free(options);
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    return QByteArray(reinterpret_cast<const char *>(bytes->data), int(bytes->len));
}

// Only a message that GMime cannot construct throws. Headers that are missing come out as empty
// strings, and a message with no MIME part returns just its headers.
Received parse(const QByteArray &data)
{
    initOnce();
    Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(data.constData(), size_t(data.size())));
    Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    Ref<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message)
        throw std::runtime_error("The message could not be read");

    Received r;
    InternetAddressList *from = g_mime_message_get_from(message.get());
    if (from) {
        r.from = fromUtf8Owned(internet_address_list_to_string(from, nullptr, FALSE));
        QStringList fromAddresses;
        addressesOf(from, &fromAddresses);
        // fromAddress is the first mailbox of From, group members included; an empty list gives an
        // empty string.
        r.fromAddress = fromAddresses.value(0);
    }
    QStringList to;
    r.to = addressesOf(g_mime_message_get_to(message.get()), &to);
    r.subject = QString::fromUtf8(g_mime_message_get_subject(message.get()));
    r.messageId = QString::fromUtf8(g_mime_message_get_message_id(message.get()));

    GMimeObject *top = g_mime_message_get_mime_part(message.get());
    if (!top)
        return r;
    r.contentType = mimeType(top);
    bool haveText = false;
    // A leaf part with a file name or an attachment disposition is kept as an attachment, even
    // when it is text. Of the remaining parts, only the first text part becomes r.text. Multipart
    // containers themselves are skipped.
    const auto visit = [&r, &haveText](GMimeObject *object) {
        if (!GMIME_IS_PART(object))
            return;
        GMimePart *part = GMIME_PART(object);
        const char *name = g_mime_part_get_filename(part);
        if (name || g_mime_part_is_attachment(part)) {
            r.attachments.push_back({QString::fromUtf8(name ? name : ""), partBytes(part)});
            return;
        }
        if (!haveText && GMIME_IS_TEXT_PART(object)) {
            r.text = fromUtf8Owned(g_mime_text_part_get_text(GMIME_TEXT_PART(object)));
            haveText = true;
        }
    };
    // The part iterator also enters nested multiparts, so parts inside inner containers are
    // visited. A single-part message is visited directly.
    if (GMIME_IS_MULTIPART(top)) {
        GMimePartIter *iter = g_mime_part_iter_new(top);
        if (g_mime_part_iter_is_valid(iter)) {
            do {
                visit(g_mime_part_iter_get_current(iter));
            } while (g_mime_part_iter_next(iter));
        }
        g_mime_part_iter_free(iter);
    } else {
        visit(top);
    }
    return r;
}

}  // namespace MailMime
