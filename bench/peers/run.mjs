// Runs peer article extractors over the saved pages of a yardstick and writes,
// for each peer and page, <out>/<peer>/<id>.txt (the article's text, a line per
// block) and <out>/<peer>/<id>.json ({title, author, date} from the peer's own
// metadata), in the form the yardstick's score.py reads.
//
// usage: node run.mjs YARDSTICK OUT [readability] [defuddle] [--only id,id,...]
//
// Pages are parsed by jsdom from the saved file with the page's true address
// as the document URL; no script runs and no subresource is fetched. Pages go
// one at a time, peers one after the other, in this one process.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';
import { JSDOM, VirtualConsole } from 'jsdom';
import { Readability } from '@mozilla/readability';
import { Defuddle } from 'defuddle/node';

// Nothing here may reach the network: a peer that tries gets a refusal.
globalThis.fetch = async (url) => {
  throw new Error(`network refused: ${url}`);
};

// Noise on the Node console: jsdom's CSS matcher giving up on an intricate
// style rule, and Defuddle noting JSON-LD it could not read (it goes on
// without it).
const quiet = (log, prefix) => (...args) => {
  if (typeof args[0] === 'string' && args[0].startsWith(prefix)) return;
  log(...args);
};
console.warn = quiet(console.warn, '[csstree-');
console.error = quiet(console.error, 'Defuddle: Error parsing schema.org');

const PEERS = {
  readability: {
    label: 'Readability.js',
    pkg: '@mozilla/readability',
    async extract(document) {
      const r = new Readability(document).parse();
      if (!r) return null;
      return { html: r.content, meta: { title: r.title, author: r.byline, date: r.publishedTime } };
    },
  },
  defuddle: {
    label: 'Defuddle',
    pkg: 'defuddle',
    async extract(document, url) {
      const r = await Defuddle(document, url, { useAsync: false, fetch: globalThis.fetch });
      if (!r) return null;
      return { html: r.content, meta: { title: r.title, author: r.author, date: r.published } };
    },
  },
};

// Elements whose start and end break the line.
const BLOCKS = new Set([
  'address', 'article', 'aside', 'blockquote', 'body', 'caption', 'center', 'dd', 'details',
  'dialog', 'dir', 'div', 'dl', 'dt', 'fieldset', 'figcaption', 'figure', 'footer', 'form',
  'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hgroup', 'hr', 'html', 'legend', 'li',
  'listing', 'main', 'menu', 'nav', 'ol', 'optgroup', 'option', 'p', 'plaintext', 'pre',
  'section', 'summary', 'table', 'tbody', 'tfoot', 'thead', 'tr', 'ul', 'xmp',
]);
// Table cells stay on their row's line but must not glue their words together.
const CELLS = new Set(['td', 'th']);
// Never shown as text.
const SKIP = new Set(['script', 'style', 'noscript', 'template', 'head', 'title']);
const PRE = new Set(['pre', 'listing', 'plaintext', 'xmp', 'textarea']);

const TEXT_NODE = 3;
const ELEMENT_NODE = 1;

// The text of an HTML fragment: a line break at every block, white space
// collapsed inside lines, the line structure of preformatted text kept.
function htmlToText(document, html) {
  const root = document.createElement('div');
  root.innerHTML = html;
  const lines = [];
  let line = '';
  const flush = () => {
    const t = line.replace(/\s+/g, ' ').trim();
    if (t) lines.push(t);
    line = '';
  };
  const walk = (node, pre) => {
    for (let n = node.firstChild; n; n = n.nextSibling) {
      if (n.nodeType === TEXT_NODE) {
        if (!pre) {
          line += n.data;
          continue;
        }
        const parts = n.data.split('\n');
        for (let i = 0; i < parts.length; i++) {
          if (i > 0) flush();
          line += parts[i];
        }
      } else if (n.nodeType === ELEMENT_NODE) {
        const tag = n.localName;
        if (SKIP.has(tag)) continue;
        if (tag === 'br') {
          flush();
        } else if (BLOCKS.has(tag)) {
          flush();
          walk(n, pre || PRE.has(tag));
          flush();
        } else if (CELLS.has(tag)) {
          line += ' ';
          walk(n, pre);
          line += ' ';
        } else {
          walk(n, pre || PRE.has(tag));
        }
      }
    }
  };
  walk(root, false);
  flush();
  return lines.join('\n');
}

function version(pkg) {
  const require = createRequire(import.meta.url);
  let dir = path.dirname(require.resolve(pkg));
  for (;;) {
    const f = path.join(dir, 'package.json');
    if (fs.existsSync(f)) {
      const p = JSON.parse(fs.readFileSync(f, 'utf8'));
      if (p.name === pkg) return p.version;
    }
    const up = path.dirname(dir);
    if (up === dir) return '?';
    dir = up;
  }
}

function usage() {
  console.error('usage: node run.mjs YARDSTICK OUT [readability] [defuddle] [--only id,id,...]');
  process.exit(2);
}

async function main() {
  const args = process.argv.slice(2);
  let only = null;
  const pos = [];
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--only') {
      if (i + 1 >= args.length) usage();
      only = new Set(args[++i].split(',').filter(Boolean));
    } else if (args[i].startsWith('-')) {
      usage();
    } else {
      pos.push(args[i]);
    }
  }
  if (pos.length < 2) usage();
  const [yard, out, ...names] = pos;
  const peers = names.length ? names : Object.keys(PEERS);
  for (const p of peers) {
    if (!PEERS[p]) {
      console.error(`unknown peer: ${p} (known: ${Object.keys(PEERS).join(', ')})`);
      process.exit(2);
    }
  }

  const truthDir = path.join(yard, 'ground-truth');
  let ids = fs.readdirSync(truthDir).filter((f) => f.endsWith('.json')).map((f) => f.slice(0, -5)).sort();
  if (only) {
    const unknown = [...only].filter((id) => !ids.includes(id));
    if (unknown.length) {
      console.error(`unknown page ids: ${unknown.join(', ')}`);
      process.exit(2);
    }
    ids = ids.filter((id) => only.has(id));
  }

  // CSS the parser cannot read and other jsdom complaints are of no interest:
  // a console with no listeners drops them.
  const virtualConsole = new VirtualConsole();

  console.log(`jsdom ${version('jsdom')}, node ${process.versions.node}, ${ids.length} pages`);
  for (const name of peers) {
    const peer = PEERS[name];
    const dir = path.join(out, name);
    fs.mkdirSync(dir, { recursive: true });
    const failed = [];
    const empty = [];
    const started = process.hrtime.bigint();
    for (const id of ids) {
      const truth = JSON.parse(fs.readFileSync(path.join(truthDir, `${id}.json`), 'utf8'));
      const url = truth.url || 'https://example.invalid/';
      const html = zlib.gunzipSync(fs.readFileSync(path.join(yard, 'html', `${id}.html.gz`))).toString('utf8');
      let text = '';
      let meta = {};
      let dom = null;
      try {
        dom = new JSDOM(html, { url, contentType: 'text/html', virtualConsole });
        const r = await peer.extract(dom.window.document, url);
        if (r) {
          text = htmlToText(dom.window.document, r.html || '');
          meta = {
            title: r.meta.title || null,
            author: r.meta.author || null,
            date: r.meta.date || null,
          };
        }
        if (!text) empty.push(id);
      } catch (e) {
        failed.push(id);
        text = '';
        meta = {};
        console.error(`${name} ${id}: ${String(e && e.message || e).split('\n')[0]}`);
      } finally {
        if (dom) dom.window.close();
      }
      // jsdom finishes a closed window's work on the next turns of the event
      // loop; a loop that never yields to them keeps every page alive.
      await new Promise((resolve) => setImmediate(resolve));
      fs.writeFileSync(path.join(dir, `${id}.txt`), text ? text + '\n' : '');
      fs.writeFileSync(path.join(dir, `${id}.json`), JSON.stringify(meta) + '\n');
    }
    const secs = Number(process.hrtime.bigint() - started) / 1e9;
    console.log(
      `${peer.label} (${peer.pkg} ${version(peer.pkg)}): ${ids.length} pages in ${secs.toFixed(1)} s ` +
        `(${((secs * 1000) / Math.max(ids.length, 1)).toFixed(0)} ms/page), ` +
        `${failed.length} threw, ${empty.length} gave no text`,
    );
  }
}

await main();
