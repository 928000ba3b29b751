// The SVG reader: CSvgXmlHandler turns an SVG document into a new bitmap of
// a requested size, or draws it into a caller's graphics context, through
// CSvgInterpreter, which receives the events of one outermost svg element
// and draws each element as it arrives.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/veldspire_sax.h"

namespace VeldspireCore {

class AffineTransform;
class Bitmap;
class CEngine;
class CSvgState;
class GraphicsContext;
class InputStream;
class Result;

// Interprets one outermost svg element and its content. From its
// construction until that element ends it is the reader's content handler.
class CSvgInterpreter : public Sax::TDefaultHandler {
 public:
  // Starts the svg element. Without a context the interpreter makes a
  // 32-bit colour bitmap context of the output size and owns it.
  CSvgInterpreter(std::shared_ptr<CEngine> engine, Sax::CXmlReader& reader, const Sax::MAttributes& attributes,
                  int pixelWidth, int pixelHeight, const AffineTransform* transform, GraphicsContext* context);
  // Gives the reader back, releases the open states innermost first, then
  // the owned context.
  ~CSvgInterpreter() override;
  CSvgInterpreter(const CSvgInterpreter&) = delete;
  CSvgInterpreter& operator=(const CSvgInterpreter&) = delete;

  void StartElement(const MString& uri, const MString& localName, const MString& qName,
                    const Sax::MAttributes& attributes) override;
  void EndElement(const MString& uri, const MString& localName, const MString& qName) override;
  void Characters(const MString& text) override;

  // Opens a coordinate system for an svg element. Pixel sizes of 0 or less
  // are taken from the document; the transform (outermost element only)
  // turns and scales the picture about the centre of the output.
  void StartSvgElement(const Sax::MAttributes& attributes, int pixelWidth, int pixelHeight,
                       const AffineTransform* transform);
  // Closes the current svg element; after the outermost one the reader goes
  // back to its previous handler.
  void EndSvgElement();
  // The owned context's bitmap, taken from it; null when the interpreter
  // draws into a caller's context.
  std::unique_ptr<Bitmap> RemoveBitmap();

 private:
  std::shared_ptr<CEngine> m_engine;
  Sax::CXmlReader* m_reader;
  Sax::MContentHandler* m_previousHandler;
  GraphicsContext* m_context;
  std::unique_ptr<GraphicsContext> m_ownedContext;
  std::vector<std::unique_ptr<CSvgState>> m_states;
};

// Reads SVG documents for one engine at one requested size.
class CSvgXmlHandler : public Sax::TDefaultHandler {
 public:
  // Pixel sizes of 0 or less are taken from the document (one of them from
  // the other by the document's aspect ratio).
  CSvgXmlHandler(std::shared_ptr<CEngine> engine, int pixelWidth, int pixelHeight);
  ~CSvgXmlHandler() override;
  CSvgXmlHandler(const CSvgXmlHandler&) = delete;
  CSvgXmlHandler& operator=(const CSvgXmlHandler&) = delete;

  // The document drawn into a new bitmap, turned and scaled by `transform`
  // about the centre; null when nothing was drawn or the document failed
  // (an XML error's place goes to `location`, when given).
  std::unique_ptr<Bitmap> Parse(InputStream& stream, const AffineTransform& transform, FileLocation* location);
  // The document drawn into the caller's context; `result` receives 0 or
  // the failure's code. What was drawn before a failure stays.
  void Parse(Result& result, InputStream& stream, const AffineTransform& transform, GraphicsContext& target);

  // Only svg elements are looked at: the first one starts an interpreter.
  void StartElement(const MString& uri, const MString& localName, const MString& qName,
                    const Sax::MAttributes& attributes) override;
  void EndElement(const MString& uri, const MString& localName, const MString& qName) override;

 private:
  // Parses with the current settings; false when the parse ended with a
  // failure `Result` (stored in `failure`).
  bool Run(InputStream& stream, FileLocation* location, uint32_t& failure);
  void Reset() noexcept;

  std::shared_ptr<CEngine> m_engine;
  std::unique_ptr<Sax::CXmlReader> m_reader;
  std::unique_ptr<CSvgInterpreter> m_interpreter;
  int32_t m_pixelWidth;
  int32_t m_pixelHeight;
  const AffineTransform* m_transform = nullptr;
  GraphicsContext* m_target = nullptr;
};

}  // namespace VeldspireCore
