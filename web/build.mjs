// Bundles the page's script and stylesheet, and the chart library apart (the page loads it when
// it first needs it): node build.mjs OUTDIR -> OUTDIR/app.js, OUTDIR/app.css, OUTDIR/chartlib.js
import * as esbuild from 'esbuild';

const outdir = process.argv[2];
if (!outdir) {
  console.error('usage: node build.mjs OUTDIR');
  process.exit(2);
}
await esbuild.build({
  entryPoints: { app: 'src/main.ts', chartlib: 'src/chartlib.ts' },
  bundle: true,
  minify: true,
  format: 'iife',
  target: ['es2020'],
  outdir,
  logLevel: 'warning',
});
